#pragma once
// Output names beyond the source's own: a name template with fields and "keep the folder tree".
// A run plans every entry's name before its first file is written, so a template that would write
// outside the output folder, an empty name or a name the file system refuses ends the run before
// anything is written, and the workers of a run only look their names up.
//
// Template fields (everything else is copied as typed; "/" makes sub-folders):
//   {name}              the source's file name without its extension
//   {ext}               the source's extension without the "." (as typed: "JPG")
//   {counter}           the entry's number in the list, {counter:WIDTH} padded with zeros,
//                       {counter:WIDTH:START} counting from START (default width 1, start 1)
//   {date}              the photo's date taken (EXIF), else the file's modification time, as
//                       2024-05-31; {date:FORMAT} in a strftime-like FORMAT (%Y %m %d %H %M %S
//                       %y %j %b %B %a %A %e %I %p %u and %%)
//   {width} {height}    the size of the written picture
//   {folder}            the name of the folder the source is in
//   {{ and }}           a "{" or "}"
// The output's extension is added after the template, by the output format as before.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/photo_data.h"
#include "platform/name_list.h"

namespace tessaly {

// Throws ConversionError naming the template and what is wrong with it: an unknown field, an
// unclosed "{", a bad width, start or date format, an absolute path, a "." or ".." folder.
void CheckNameTemplate(const std::string& nameTemplate);

// One run's output names: for each entry, its output path under the output folder without the
// extension (the size fields still open until the picture's size is known).
class OutputNamePlan {
 public:
  // Plans `entries` (in list order) for `outputFolder`. `treeBase` is the folder whose tree is
  // kept under the output folder (KeepFolderTree); an entry outside it is written flat.
  // Throws ConversionError for a template that is wrong or gives an entry an empty name, a name
  // outside the output folder or one too long for the file system, naming the entry.
  OutputNamePlan(const std::vector<std::string>& entries, const std::string& outputFolder,
                 const std::string& treeBase, const OutputOptions& options);

  // The planned path of `source` under the output folder without the extension ("2024/a"), or
  // nullptr for a source the run did not plan.
  const std::string* StemOf(const std::string& source) const;
  const std::string& outputFolder() const { return outputFolder_; }

 private:
  std::map<std::string, std::string> stems_;
  std::string outputFolder_;
};

// True when `options` name outputs other than by the source's own name (a template or the tree).
bool UsesNamePlan(const OutputOptions& options);

// The folder whose tree a run keeps: `searchFolder` when every entry lies under it, else the
// deepest folder that holds every entry. "" for no entries.
std::string TreeBaseFolder(const std::vector<std::string>& entries, const std::string& searchFolder);

// The plan of a run over `entries` into `outputFolder` under `options`, or null when the options
// keep each source's own name. The tree kept is the one under TreeBaseFolder(entries,
// searchFolder) (searchFolder "" when the list was not made by a search). Throws as the plan does.
std::shared_ptr<const OutputNamePlan> PlanOutputNames(const std::vector<std::string>& entries,
                                                      const std::string& outputFolder,
                                                      const std::string& searchFolder,
                                                      const OutputOptions& options);

// The plan the output names of the running run follow (none: each source's own name). Set by the
// window and the runner before the workers start, while no worker runs.
std::shared_ptr<const OutputNamePlan> ActiveNamePlan();
void SetActiveNamePlan(std::shared_ptr<const OutputNamePlan> plan);

// Sets the plan of a run for the life of the object and puts the one before back.
class NamePlanScope {
 public:
  explicit NamePlanScope(std::shared_ptr<const OutputNamePlan> plan);
  ~NamePlanScope();
  NamePlanScope(const NamePlanScope&) = delete;
  NamePlanScope& operator=(const NamePlanScope&) = delete;

 private:
  std::shared_ptr<const OutputNamePlan> before_;
};

// No plan on the calling thread for the life of the object (a recipe's intermediate files take
// their sources' own names); the other threads keep the run's plan.
class NoNamePlanOnThisThread {
 public:
  NoNamePlanOnThisThread();
  ~NoNamePlanOnThisThread();
  NoNamePlanOnThisThread(const NoNamePlanOnThisThread&) = delete;
  NoNamePlanOnThisThread& operator=(const NoNamePlanOnThisThread&) = delete;

 private:
  bool outer_;
};

// `path` with the size fields of a planned name filled in for a `width` × `height` result; the
// folders a planned name makes under the output folder are created. Other paths come back as
// they are. Throws FileError naming a folder that cannot be made.
std::string SizedOutputPath(const std::string& path, int width, int height);

// A name the user types for one output (the crop confirmation), put where the run's names go.
// `planned` is the entry's output name under the output folder as the run names it ("2024/a.jpg"
// with the tree kept, the size fields still open). What the dialog offers for editing is its last
// part with the open size fields written "{width}" and "{height}" (EditableOutputName); the name
// typed goes into the planned name's folder and, while a plan is active, its "{width}" and
// "{height}" are filled in as the template's are (TypedOutputName). Throws FileError for a typed
// name that is empty, holds a "/", is "." or "..", or is longer than a file name may be.
std::string EditableOutputName(const std::string& planned);
std::string TypedOutputName(const std::string& planned, const std::string& typed);

// `path` with the open size fields of a planned name written "{width}" and "{height}", as a
// person reads a name whose picture is not made yet (the dry run's planned outputs).
std::string WithSizeFieldsShown(const std::string& path);

// `stem` with the open size fields taken out: the name outputs of any size share.
std::string WithoutSizeFields(std::string stem);

// Two entries of one run whose results go to the same output name, so with "replace" the later
// one replaces the earlier one.
struct OutputMeeting {
  size_t first;   // entry indices, first < second
  size_t second;
  std::string output;  // the name under the output folder
};
// The meetings among `entries` written under `outputName` (an entry's name under the output
// folder), each later entry paired with the first one of its name.
std::vector<OutputMeeting> FindOutputMeetings(
    const NameList& entries,
    const std::function<std::string(const std::string&)>& outputName);

}  // namespace tessaly
