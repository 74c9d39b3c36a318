#include "early_end.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "disk.h"
#include "early_end_trigger.h"

namespace early_end {
namespace {

// What is held now. Each part is set and cleared kept out, and read by the
// end, which takes no memory and no lock.
int objects_held = 0;

void (*volatile terminal_hand_back)() = nullptr;
void (*volatile terminal_take_up)() = nullptr;

char removed_path[4096];
volatile bool removal_held = false;

// The run's words around the count, and the target they are told of.
char words_before[4200];
char words_after[64];
std::size_t before_size = 0;
std::size_t after_size = 0;
volatile bool target_held = false;
std::atomic<int> target_file{-1};
std::atomic<bool> target_regular{false};
const std::atomic<std::uint64_t>* target_bytes_in_order = nullptr;
std::uint64_t target_line_bytes = 1;
std::atomic<std::int32_t> rows_told{0};

std::atomic<int> writes_in_order{0};
std::atomic<int> writes_at_offsets{0};
std::atomic<bool> ending{false};

// An end that has begun ends the program in a moment: a thread that would
// change what it reads waits for that.
[[noreturn]] void wait_for_the_end() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void end_now(bool tell);
void hand_back_terminal();
void take_up_terminal();
bool write_in_order_under_way();

void hold() {
  static const trigger::EndActions actions = {end_now, hand_back_terminal, take_up_terminal,
                                              write_in_order_under_way};
  if (objects_held++ == 0) trigger::catch_ends(actions);
}

void give_back() {
  if (--objects_held == 0) trigger::release_ends();
}

// The writes under way finish. A stream's reader may take nothing for ever,
// and then the end goes on after a while, with the rows that had reached it.
void wait_for_writes(bool regular) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point given_up = Clock::now() + std::chrono::seconds(2);
  while (writes_in_order > 0 || writes_at_offsets > 0) {
    if (!regular && Clock::now() >= given_up) return;
    std::this_thread::yield();
  }
}

// A count in decimal at the end of the buffer: where it starts.
char* decimal(std::uint64_t value, char* end) {
  do {
    *--end = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return end;
}

void tell_rows(std::uint64_t rows) {
  char text[sizeof words_before + 24 + sizeof words_after];
  std::copy_n(words_before, before_size, text);
  char digits[24];
  const char* first = decimal(rows, digits + sizeof digits);
  const std::size_t count_size = std::size_t(digits + sizeof digits - first);
  std::copy_n(first, count_size, text + before_size);
  std::copy_n(words_after, after_size, text + before_size + count_size);
  trigger::tell_now(text, before_size + count_size + after_size);
}

void end_now(bool tell) {
  ending = true;
  hand_back_terminal();
  if (removal_held) trigger::remove_now(removed_path);
  if (!target_held) return;
  const bool regular = target_regular;
  wait_for_writes(regular);
  const int file = target_file;
  // Not open yet: whatever the file holds is not this run's.
  if (file < 0) return;
  std::uint64_t rows = std::uint64_t(rows_told.load());
  if (regular) {
    cut_file(file, rows * target_line_bytes);
  } else if (target_bytes_in_order) {
    rows = *target_bytes_in_order / target_line_bytes;
  }
  if (tell) tell_rows(rows);
}

void hand_back_terminal() {
  if (void (*hand_back)() = terminal_hand_back) hand_back();
}

void take_up_terminal() {
  if (void (*take_up)() = terminal_take_up) take_up();
}

bool write_in_order_under_way() { return writes_in_order > 0; }

}  // namespace

KeptOut::KeptOut() { trigger::keep_out(); }
KeptOut::~KeptOut() { trigger::let_in(); }

TerminalHeld::TerminalHeld(void (*hand_back)(), void (*take_up)()) {
  KeptOut kept_out;
  terminal_hand_back = hand_back;
  terminal_take_up = take_up;
  hold();
}

TerminalHeld::~TerminalHeld() {
  KeptOut kept_out;
  terminal_hand_back = nullptr;
  terminal_take_up = nullptr;
  give_back();
}

RemovedIfEnded::RemovedIfEnded(std::string_view path) {
  KeptOut kept_out;
  removal_held = path.size() < sizeof removed_path;
  if (removal_held) *std::copy(path.begin(), path.end(), removed_path) = '\0';
  hold();
}

RemovedIfEnded::~RemovedIfEnded() {
  KeptOut kept_out;
  removal_held = false;
  give_back();
}

RowsTold::RowsTold(std::uint64_t line_bytes) {
  KeptOut kept_out;
  target_line_bytes = std::max<std::uint64_t>(line_bytes, 1);
  target_file = -1;
  target_bytes_in_order = nullptr;
  rows_told = 0;
  target_held = true;
  hold();
}

RowsTold::~RowsTold() {
  KeptOut kept_out;
  target_held = false;
  target_file = -1;
  give_back();
}

void RowsTold::opened(int file, bool cut, const std::atomic<std::uint64_t>& bytes_in_order,
                      std::string_view before_count, std::string_view after_count) {
  KeptOut kept_out;
  before_size = std::min(before_count.size(), sizeof words_before);
  after_size = std::min(after_count.size(), sizeof words_after);
  std::copy_n(before_count.begin(), before_size, words_before);
  std::copy_n(after_count.begin(), after_size, words_after);
  target_regular = cut;
  target_bytes_in_order = &bytes_in_order;
  target_file = file;
}

void RowsTold::rows_written(std::int32_t rows) { rows_told = rows; }

void RowsTold::closing() {
  KeptOut kept_out;
  target_held = false;
  target_file = -1;
}

WriteUnderWay::WriteUnderWay(bool in_order) : in_order_(in_order) {
  std::atomic<int>& under_way = in_order_ ? writes_in_order : writes_at_offsets;
  ++under_way;
  if (!ending) return;
  --under_way;
  wait_for_the_end();
}

WriteUnderWay::~WriteUnderWay() {
  if (!in_order_) {
    --writes_at_offsets;
    return;
  }
  --writes_in_order;
  trigger::after_write_in_order();
}

}  // namespace early_end
