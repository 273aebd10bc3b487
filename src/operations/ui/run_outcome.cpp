/*
 * Keeps account of which files a run wrote and words its result for the user. RecordingJob wraps
 * the real job and reports each entry's outputs to a RunLedger, whose mutex lets several workers
 * share it. Outputs written by more than one source come either from that ledger or, through
 * ReplacementsOfRun(), from the entries' results. RunTexts then turns a RunOutcome into the status
 * line and the texts of the error and end boxes.
 */
#include "operations/ui/run_outcome.h"

#include "platform/file_write.h"
#include "widgets/path_text.h"

namespace tessaly {

void RunLedger::record(const std::string& source, const std::vector<std::string>& outputs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts entries, not files: an entry with three outputs adds 1.
  if (!outputs.empty()) ++written_;
  for (const std::string& output : outputs) {
    std::vector<std::string>& sources = sources_[output];
    // An empty list means that this output is new, so the test has to come before the push below.
    // It keeps each output in order_ once.
    if (sources.empty()) order_.push_back(output);
    // Only the last source is compared, so one source writing the same output twice in a row does
    // not count as a replacement.
    if (sources.empty() || sources.back() != source) sources.push_back(source);
  }
}

int RunLedger::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

std::vector<SameRunReplacement> RunLedger::replacements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<SameRunReplacement> replaced;
  for (const std::string& output : order_) {
    // at() finds every key, because record() adds an output to order_ and sources_ under one lock.
    const std::vector<std::string>& sources = sources_.at(output);
    if (sources.size() > 1) replaced.push_back({output, sources});
  }
  return replaced;
}

std::vector<SameRunReplacement> ReplacementsOfRun(const std::vector<std::string>& entries,
                                                  const std::vector<EntryResult>& results) {
  std::vector<SameRunReplacement> replaced;
  std::unordered_map<std::string, size_t> byOutput;  // output → its place in `replaced`
  for (size_t i = 0; i < results.size() && i < entries.size(); ++i) {
    const EntryResult& result = results[i];
    if (!result.replacedOutputOf || result.output.empty() || *result.replacedOutputOf >= entries.size()) continue;
    // The stored value is the index the next push_back will fill. An index stays valid when the
    // vector grows, where a pointer would not.
    const auto [it, added] = byOutput.try_emplace(result.output, replaced.size());
    // The first replacement also brings in the earlier source. If a, b and c all write x, b
    // creates the list a, b and c then extends it to a, b, c.
    if (added) replaced.push_back({result.output, {entries[*result.replacedOutputOf]}});
    std::vector<std::string>& sources = replaced[it->second].sources;
    if (sources.back() != entries[i]) sources.push_back(entries[i]);
  }
  return replaced;
}

void RecordingJob::HandleFile(const std::string& source, const std::string& outputFolder) {
  // Both jobs are cleared, or a skip noted for the previous file would be reported again for this
  // one.
  ClearQuietSkip();
  inner_.ClearQuietSkip();
  // Has to exist before the inner call, since its paths are read right after it. If that call
  // throws, record() is not reached and the ledger does not count the entry.
  CommitLog written;
  inner_.HandleFile(source, outputFolder);
  if (!inner_.quietSkip().empty()) SkipQuietly(inner_.quietSkip());
  ledger_.record(source, written.paths());
}

namespace {

QString Shown(const std::string& path) { return ShownPathText(PathText(path)); }

// A run's time as "m:ss", or "h:mm:ss" from an hour on.
QString RunTime(double seconds) {
  // Rounding the total once, before it is split, avoids a "0:60": 59.6 seconds become 60 and show
  // as "1:00". 3725 seconds give 1, 2 and 5, shown as "1:02:05".
  const long total = seconds > 0 ? long(seconds + 0.5) : 0;
  const long h = total / 3600, m = total / 60 % 60, s = total % 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QLatin1Char('0'));
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

}  // namespace

QString RunTexts::statusLine(const RunOutcome& o, double seconds) const {
  // Entries left over count as a stop even when neither flag is set. Failed files count as
  // handled: 3 written and 1 failed of 10 give "Stopped after 4 of 10".
  if (o.stoppedByUser || o.stoppedAtFailure || o.notHandled() > 0) {
    return msg_("Stopped after %1 of %2").arg(o.handled()).arg(o.total);
  }
  return msg_("Done: %1 written, %2 skipped, %3 failed in %4")
      .arg(o.written)
      .arg(o.skipped)
      .arg(int(o.failures.size()))
      .arg(RunTime(seconds));
}

QString RunTexts::stoppedAtFailure(const RunOutcome& o) const {
  QString text;
  if (!o.failures.empty()) {
    // File name and reason are joined with +, not arg(), so a "%1" in them is not taken for a
    // placeholder.
    text = Shown(o.failures.front().file) + QStringLiteral(": ") +
           QString::fromStdString(o.failures.front().reason) + QStringLiteral("\n\n");
  }
  // Unlike in the status line, the failed file counts as not handled here: 3 written and 1 failed
  // of 10 give 3 and 6 + 1 = 7.
  text += msg_("The run stopped at this file: %1 files were written, %2 were not handled.")
              .arg(o.written)
              .arg(o.notHandled() + int(o.failures.size()));
  if (!o.replacements.empty()) {
    // An outcome holding nothing but the replacements makes details() return that section alone,
    // without repeating the failure.
    RunOutcome replaced;
    replaced.replacements = o.replacements;
    text += QStringLiteral("\n\n") + details(replaced);
  }
  return text;
}

QString RunTexts::summary(const RunOutcome& o) const {
  return msg_("The run is done: %1 written, %2 skipped, %3 failed.")
      .arg(o.written)
      .arg(o.skipped)
      .arg(int(o.failures.size()));
}

QString RunTexts::details(const RunOutcome& o) const {
  QStringList lines;
  // `heading`, then "file: text" for the first kListed of `count` items, then how many more.
  const auto list = [&](const char* heading, size_t count, const std::function<QString(size_t)>& item) {
    // An empty section leaves no heading, and the blank line comes only between sections. With
    // 1003 items, 1000 are listed, followed by "… and 3 more."
    if (count == 0) return;
    if (!lines.isEmpty()) lines << QString();
    lines << msg_(heading);
    for (size_t i = 0; i < count && i < kListed; ++i) lines << item(i);
    if (count > kListed) lines << msg_("… and %1 more.").arg(qulonglong(count - kListed));
  };
  list("Files that failed:", o.failures.size(), [&](size_t i) {
    return Shown(o.failures[i].file) + QStringLiteral(": ") + QString::fromStdString(o.failures[i].reason);
  });
  // Written out by hand because each line joins several sources and a hint follows. The kListed
  // limit does not apply here.
  if (!o.replacements.empty()) {
    if (!lines.isEmpty()) lines << QString();
    lines << msg_("Written more than once in this run (each later source replaced the earlier):");
    for (const SameRunReplacement& r : o.replacements) {
      QStringList sources;
      for (const std::string& source : r.sources) sources << Shown(source);
      lines << Shown(r.output) + QStringLiteral(" \u2190 ") + sources.join(QStringLiteral(", "));
    }
    lines << msg_(
        "To keep every one, choose \"Add a number to the name\" for an existing output "
        "file in Output options\u2026");
  }
  list("Written with a warning:", o.warnings.size(), [&](size_t i) {
    return Shown(o.warnings[i].file) + QStringLiteral(": ") + QString::fromStdString(o.warnings[i].warning);
  });
  return lines.join(QLatin1Char('\n'));
}

}  // namespace tessaly
