// Pieces of work made on worker threads and handed, in order, to the thread
// that runs the pipeline, as zstd's pool serves its frames: the one way the
// grid and the picture spread their work over the cores.
//
// Piece p is made by worker p % workers, so that a worker that jumps its
// draws ahead jumps the same way each time, in slot (p / workers) % slots of
// that worker, which the caller's memory for the piece may follow: a worker
// is at most `slots` of its pieces ahead of the taker. With no workers the
// calling thread makes every piece itself, as worker 0 in slot 0.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "function_ref.h"
#include "machine.h"

class OrderedPipeline {
 public:
  // Makes piece p on a worker (or on the calling thread alone); false when
  // it failed, which ends the run once the pieces before it are taken.
  using Make = std::function<bool(int worker, std::int64_t piece, int slot)>;
  // Hands piece p on from the worker that made it, once run has begun, so
  // that a worker may make its first pieces before anything can take them
  // and still write them where they go itself; false when it failed, as for
  // Make. The calling thread alone hands nothing on: its take does.
  using Hand = std::function<bool(int worker, std::int64_t piece, int slot)>;
  // Readies piece p in its slot on the calling thread, in order, before a
  // worker makes it; false when no piece follows it. Taken for the length
  // of the run alone, so that a run takes no memory.
  using Feed = FunctionRef<bool(std::int64_t piece, int worker, int slot)>;
  // Takes piece p, made, on the calling thread, in order; false ends the run.
  using Take = FunctionRef<bool(std::int64_t piece, int worker, int slot)>;

  OrderedPipeline(std::int64_t pieces, int slots, Make make, Hand hand = {});
  ~OrderedPipeline() { stop(); }
  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  // Starts `workers` threads, which make their pieces as their slots come free, and where
  // `fed`, once the calling thread has fed them. All or none: where fewer
  // can be had, those started stop, and the calling thread makes every
  // piece. The number running.
  int start(int workers, bool fed);

  // The calling thread's side: feeds each piece where the workers are fed,
  // and takes each made piece, in order, until every piece is taken; false
  // at the first failure, with the workers stopped. Without workers, feeds,
  // makes and takes each piece in turn itself.
  bool run(const Feed& feed, const Take& take);
  // Stops the workers and drops what they made, so that a run after it
  // makes every piece on the calling thread.
  void stop();

 private:
  enum class Slot : std::uint8_t { kEmpty, kFed, kMade, kFailed };

  // Where piece p is made: its worker, and its slot of that worker's.
  struct Place {
    int worker;
    int slot;
  };
  Place place_of(std::int64_t piece) const;
  Slot& slot_of(std::int64_t piece);
  void work(int worker);
  // A worker's piece made and, where the pipeline hands them on, handed on.
  bool made(int worker, std::int64_t piece, int slot);
  bool run_alone(const Feed& feed, const Take& take);

  const std::int64_t all_pieces_;
  std::int64_t pieces_;  // fewer once a feed has said that no piece follows
  const int slots_;
  const Make make_;
  const Hand hand_;
  int workers_ = 0;
  bool fed_ = false;
  std::mutex mutex_;
  // Each worker waits on its own, so that a slot freed wakes the one thread
  // that waits for it; the taker waits on its own too.
  std::vector<std::condition_variable> worker_woken_;
  std::condition_variable taker_woken_;
  std::condition_variable taker_began_;
  std::vector<Slot> slots_state_;  // worker w's slot s at w * slots + s
  bool taking_ = false;
  std::int64_t awaited_ = -1;  // the piece the taker waits to be made, if it waits
  bool stopping_ = false;
  WorkerThreads threads_;
};
