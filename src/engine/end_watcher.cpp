#include "end_watcher.h"

#include <chrono>
#include <new>
#include <optional>

#include "disk.h"
#include "file_sink.h"

namespace {

// How long an end waits for the writes under way, and a reader for the rest
// of its line: a reader that takes nothing cannot hold the end longer.
constexpr auto kWritesFinishWithin = std::chrono::milliseconds(500);

}  // namespace

EndWatcher& EndWatcher::start() {
  end_signals::take_from_the_start();
  // Made before any memory is taken, and never destroyed: its thread waits
  // on until the process ends, past main.
  alignas(EndWatcher) static unsigned char room[sizeof(EndWatcher)];
  EndWatcher* const ends = new (room) EndWatcher;
  ends->started_ = end_signals::start_waiting(
      [](void* watcher) { static_cast<EndWatcher*>(watcher)->watch(); }, ends);
  return *ends;
}

void EndWatcher::watch_terminal(TerminalChanges* terminal) {
  EndLock lock(*this);
  terminal_ = terminal;
}

void EndWatcher::watch_temporary(const std::string* path) {
  EndLock lock(*this);
  temporary_ = path;
}

void EndWatcher::watch_target(TargetAtAnEnd* target) {
  EndLock lock(*this);
  target_ = target;
}

void EndWatcher::watch() {
  for (;;) {
    const end_signals::Event event = end_signals::next_event();
    switch (event.kind) {
      case end_signals::Kind::kStop:
        stop(event);
        break;
      case end_signals::Kind::kContinue: {
        EndLock lock(*this);
        if (terminal_) terminal_->make_again_after_continue();
        break;
      }
      case end_signals::Kind::kEnd:
      case end_signals::Kind::kReaderGone:
        end(event);
    }
  }
}

void EndWatcher::stop(const end_signals::Event& event) {
  {
    EndLock lock(*this);
    if (terminal_) terminal_->put_back_for_the_shell(output_);
    output_.hand_over();
  }
  end_signals::stop_as(event);
}

void EndWatcher::end(const end_signals::Event& event) {
  // Never given back: the run waits for the process to end.
  lock_.lock();
  std::optional<std::uint64_t> rows;
  if (target_ && target_->sink_) {
    FileSink& sink = *target_->sink_;
    sink.stop_writes(kWritesFinishWithin);
    if (sink.takes_writes_at()) {
      rows = std::uint64_t(target_->rows_told_.load());
      if (target_->cuts_) sink.cut(*rows * sink.line_bytes());
    } else {
      rows = sink.bytes_in_order().load() / sink.line_bytes();
    }
  }
  if (temporary_) remove_file(*temporary_);
  if (terminal_) terminal_->put_back_for_the_shell(output_);
  if (rows && event.kind == end_signals::Kind::kEnd)
    output_.write(target_->before_count_ + std::to_string(*rows) + target_->after_count_);
  output_.hand_over();
  end_signals::end_as(event);
}

TargetAtAnEnd::TargetAtAnEnd(EndWatcher& ends, std::string before_count, std::string after_count)
    : ends_(ends), before_count_(std::move(before_count)), after_count_(std::move(after_count)) {
  ends_.watch_target(this);
}

TargetAtAnEnd::~TargetAtAnEnd() { ends_.watch_target(nullptr); }

void TargetAtAnEnd::opened(FileSink& sink, bool cuts) {
  EndLock lock(ends_);
  sink_ = &sink;
  cuts_ = cuts;
}

void TargetAtAnEnd::closing() {
  EndLock lock(ends_);
  sink_ = nullptr;
}
