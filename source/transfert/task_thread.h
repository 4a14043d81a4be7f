// A thread of its own that runs one task at a time for its owner: the owner goes on
// with other work meanwhile and waits for the task before it touches what the task
// uses. Used to send a batch to the server while the next records are read.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace korvel {

class TaskThread {
 public:
  TaskThread() = default;
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;
  // Waits for the task given last, then ends the thread.
  ~TaskThread();

  // Runs `task` on the thread (started on first use). The task given before must be
  // done (Wait).
  void Run(std::function<void()> task);
  // Returns once the task given last has run; raises what it raised.
  void Wait();
  // Whether a task was given and not waited for yet.
  bool Given() const { return given_; }
  // Whether the caller is this thread (a task).
  bool InThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  bool running_ = false;  // a task is set and not finished
  bool quit_ = false;
  bool given_ = false;  // the owner's view: a task given, not waited for
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace korvel
