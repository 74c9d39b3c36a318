/*
 * Workers make pieces in parallel while the thread in run takes them strictly in order, the two
 * sides meeting in a table of slot states under one mutex. A slot goes from empty, through fed
 * where the pieces are fed, to made, and back to empty once taken. The callbacks run with the
 * mutex released, the slot's state keeping the other side off its piece meanwhile. A run ends by
 * joining the workers, so start must come again before another threaded run.
 */
#include "ordered_pipeline.h"

#include <algorithm>
#include <utility>

OrderedPipeline::OrderedPipeline(std::int64_t pieces, int slots, Make make, Hand hand)
    : all_pieces_(pieces),
      pieces_(pieces),
      slots_(std::max(slots, 1)),
      make_(std::move(make)),
      hand_(std::move(hand)) {}

OrderedPipeline::Place OrderedPipeline::place_of(std::int64_t piece) const {
  // With 3 workers of 2 slots, piece 7 goes to worker 1, slot 7 / 3 % 2 = 0, which piece 1 had
  // before it; piece 4 has slot 1 between them.
  return {int(piece % workers_), int(piece / workers_ % slots_)};
}

OrderedPipeline::Slot& OrderedPipeline::slot_of(std::int64_t piece) {
  const Place place = place_of(piece);
  return slots_state_[std::size_t(place.worker) * std::size_t(slots_) + std::size_t(place.slot)];
}

int OrderedPipeline::start(int workers, bool fed) {
  // Joins earlier workers and restores pieces_ first, as the fields below are written without the
  // lock.
  stop();
  workers = int(std::clamp<std::int64_t>(workers, 0, pieces_));
  if (workers == 0) return 0;
  fed_ = fed;
  workers_ = workers;
  worker_woken_ = std::vector<std::condition_variable>(std::size_t(workers));
  slots_state_.assign(std::size_t(workers) * std::size_t(slots_), Slot::kEmpty);
  if (threads_.start(workers, [this](int worker) { work(worker); }) < workers) stop();
  return workers_;
}

void OrderedPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Under the lock, so that no thread misses it between its check and
    // its wait.
    for (std::condition_variable& woken : worker_woken_) woken.notify_all();
    taker_began_.notify_all();
  }
  // Joined without the lock, which workers need in order to see the stop and return.
  threads_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
  taking_ = false;
  pieces_ = all_pieces_;
  workers_ = 0;
  slots_state_.clear();
  worker_woken_.clear();
}

bool OrderedPipeline::made(int worker, std::int64_t piece, int slot) {
  if (!make_(worker, piece, slot)) return false;
  if (!hand_) return true;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A worker with its first piece made waits here until run begins; a stop meanwhile counts as a
    // failure and ends it.
    taker_began_.wait(lock, [&] { return taking_ || stopping_; });
    if (stopping_) return false;
  }
  return hand_(worker, piece, slot);
}

void OrderedPipeline::work(int worker) {
  const Slot ready = fed_ ? Slot::kFed : Slot::kEmpty;
  std::condition_variable& woken = worker_woken_[std::size_t(worker)];
  std::unique_lock<std::mutex> lock(mutex_);
  for (std::int64_t piece = worker;; piece += workers_) {
    const int slot = place_of(piece).slot;
    // The reference stays good while unlocked, since the table is resized only when no worker
    // runs.
    Slot& state = slot_of(piece);
    woken.wait(lock, [&] { return stopping_ || piece >= pieces_ || state == ready; });
    if (stopping_ || piece >= pieces_) return;
    lock.unlock();
    const bool whole = made(worker, piece, slot);
    lock.lock();
    state = whole ? Slot::kMade : Slot::kFailed;
    // Only the piece the taker waits for wakes it: a wake-up for each piece
    // made out of turn took the grid longer (row "Switching, all workers").
    if (piece == awaited_) taker_woken_.notify_one();
    // The failed slot stays as it is until the taker reaches it, so earlier pieces are still
    // taken.
    if (!whole) return;
  }
}

bool OrderedPipeline::run_alone(const Feed& feed, const Take& take) {
  for (std::int64_t piece = 0; piece < pieces_; ++piece) {
    const bool more = !feed || feed(piece, 0, 0);
    if (!make_(0, piece, 0) || !take(piece, 0, 0)) return false;
    // The piece whose feed said that none follows is itself still made and taken.
    if (!more) break;
  }
  return true;
}

bool OrderedPipeline::run(const Feed& feed, const Take& take) {
  if (workers_ == 0) return run_alone(feed, take);
  std::unique_lock<std::mutex> lock(mutex_);
  taking_ = true;
  taker_began_.notify_all();
  std::int64_t fed = 0;
  bool whole = true;
  for (std::int64_t next = 0; next < pieces_ && whole;) {
    // A piece made is taken first, so that its slot comes free soonest.
    Slot& state = slot_of(next);
    if (state == Slot::kMade) {
      const Place place = place_of(next);
      lock.unlock();
      whole = take(next, place.worker, place.slot);
      lock.lock();
      state = Slot::kEmpty;
      worker_woken_[std::size_t(place.worker)].notify_one();
      ++next;
    } else if (state == Slot::kFailed) {
      // Reached only when every piece before this one has been taken.
      whole = false;
    } else if (fed_ && fed < pieces_ && slot_of(fed) == Slot::kEmpty) {
      const Place place = place_of(fed);
      lock.unlock();
      const bool more = feed(fed, place.worker, place.slot);
      lock.lock();
      slot_of(fed) = Slot::kFed;
      ++fed;
      // No piece after the last one fed: the workers waiting for one end.
      if (!more) pieces_ = fed;
      if (more) {
        worker_woken_[std::size_t(place.worker)].notify_one();
      } else {
        // Any worker may be waiting for a piece past the new end, so each must look at pieces_
        // again.
        for (std::condition_variable& woken : worker_woken_) woken.notify_one();
      }
    } else {
      // Only the taker empties slots, so with nothing to take or feed it can only wait for this
      // piece; the loop checks the state again after any wake-up.
      awaited_ = next;
      taker_woken_.wait(lock);
      awaited_ = -1;
    }
  }
  lock.unlock();
  stop();
  return whole;
}
