/*
 * Runs tasks one at a time on a worker thread that the first Run starts: Run hands a task over
 * under the mutex, Loop runs it unlocked and keeps what it raised, and Wait blocks until running_
 * clears, then raises that again. One condition variable signals every change of running_ or
 * quit_.
 */
#include "source/transfert/task_thread.h"

#include <stdexcept>
#include <utility>

namespace korvel {

TaskThread::~TaskThread() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A running task finishes first; Loop quits only once running_ is false.
    changed_.wait(lock, [&] { return !running_; });
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TaskThread::Run(std::function<void()> task) {
  // given_ is only read and written by the owner's thread, so it needs no lock.
  if (given_) throw std::logic_error("TaskThread: a task is still running");
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = std::move(task);
    failure_ = nullptr;
    running_ = true;
  }
  given_ = true;
  changed_.notify_all();
}

void TaskThread::Wait() {
  if (!given_) return;
  std::exception_ptr failure;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !running_; });
    failure = std::exchange(failure_, nullptr);
  }
  given_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TaskThread::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return running_ || quit_; });
    if (!running_) return;  // quit, nothing left to run
    std::function<void()> task = std::move(task_);
    // Unlocked while the task runs, so Wait and the destructor can take the mutex.
    lock.unlock();
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    task = nullptr;  // what the task holds is released before the owner hears it is done
    lock.lock();
    failure_ = failure;
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace korvel
