#pragma once
// A tab built from an operation's declaration, for operations without a tab of their own: one row
// per parameter, its caption beside a control of the kind the parameter's binding names (a spin
// box, a check box, a list of its choices or an edit), set to its design value and named as the
// declaration says, so the settings file and the runner reach it like any other control; then a
// preview button and a start button. The preview applies the job the start button would make to
// the previewed picture (BatchJob::Preview), so both read the values in one place.
#include <QObject>
#include <string>
#include <utility>
#include <vector>

#include "app/operation_registry.h"

class QPushButton;
class QWidget;

namespace tessaly {

class TabHost;

class DeclaredTab : public QObject {
  Q_OBJECT
 public:
  // Builds the controls of `operation` (declared in the registry, so it outlives the tab) into
  // its page of `main`.
  DeclaredTab(TabHost& main, const Operation& operation);

  // The control of the parameter `key`, or nullptr.
  QWidget* control(const std::string& key) const;
  // Every parameter with its control, in declaration order.
  const std::vector<std::pair<const Parameter*, QWidget*>>& controls() const { return controls_; }

  QPushButton* btnPreview = nullptr;
  QPushButton* btnGo = nullptr;

 public slots:
  void btnPreviewClick();
  void btnGoClick();

 private:
  QWidget* makeControl(const Parameter& parameter, QWidget* page);

  TabHost& main_;
  const Operation& operation_;
  std::vector<std::pair<const Parameter*, QWidget*>> controls_;
};

}  // namespace tessaly
