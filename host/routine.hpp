#pragma once
// TimedRoutine: a C++20 coroutine that a component starts and that suspends for a
// number of seconds of scene time, for one frame, or until an asynchronous operation
// is done, and resumes on later frames.
//
//   host::TimedRoutine Blink(float every) {
//     while (true) {
//       co_await host::wait_seconds(every);
//       light->set_enabled(!light->enabled());
//     }
//   }
//   ...  start_routine("Blink", Blink(0.5f));
//
// Rules (the scheduler in world.cpp keeps them):
// - Started, a routine runs at once up to its first suspension.
// - wait_seconds(t) started in a frame at scene time T resumes in the first later frame
//   whose scene time is >= T + t; a wait of 0 s still resumes on a later frame.
// - next_frame() resumes in the next frame.
// - until(op) resumes in the first later frame in which op is done.
// - Routines belong to the component that started them and are stopped (their frames
//   destroyed) when that component's node is deactivated or the component destroyed;
//   switching the component off does not stop them.
// - An exception escaping a routine ends that routine and is logged as a
//   scene-authoring error naming node, component and routine.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace rehabvr::host {

// Completion flag of an asynchronous operation (a scene load).
class AsyncOperation {
 public:
  AsyncOperation() : state_(std::make_shared<State>()) {}
  bool is_done() const { return state_->done; }
  float progress() const { return state_->done ? 1.0f : state_->progress; }
  void finish() { state_->done = true; }
  void set_progress(float p) { state_->progress = p; }

 private:
  struct State {
    bool done = false;
    float progress = 0.0f;
  };
  std::shared_ptr<State> state_;
};

enum class WaitKind { None, Seconds, Frame, Until };

class TimedRoutine {
 public:
  struct promise_type {
    WaitKind wait = WaitKind::None;
    double seconds = 0.0;
    std::function<bool()> condition;
    std::exception_ptr error;

    TimedRoutine get_return_object() { return TimedRoutine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    // Suspended at creation; the scheduler runs it at once when it is started.
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  TimedRoutine() = default;
  explicit TimedRoutine(Handle h) : handle_(h) {}
  TimedRoutine(TimedRoutine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  TimedRoutine& operator=(TimedRoutine&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  TimedRoutine(const TimedRoutine&) = delete;
  TimedRoutine& operator=(const TimedRoutine&) = delete;
  ~TimedRoutine() { reset(); }

  // Hands the coroutine frame over to the scheduler.
  Handle release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  void reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

namespace detail {
struct WaitAwaiter {
  WaitKind kind;
  double seconds = 0.0;
  std::function<bool()> condition;
  bool await_ready() const noexcept { return false; }
  void await_suspend(TimedRoutine::Handle h) noexcept {
    auto& p = h.promise();
    p.wait = kind;
    p.seconds = seconds;
    p.condition = std::move(condition);
  }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Suspends for `seconds` of scene time (at least until the next frame).
inline detail::WaitAwaiter wait_seconds(double seconds) { return {WaitKind::Seconds, seconds, {}}; }
// Suspends until the next frame.
inline detail::WaitAwaiter next_frame() { return {WaitKind::Frame, 0.0, {}}; }
// Suspends until the operation is done (checked once per frame, from the next frame on).
inline detail::WaitAwaiter until(AsyncOperation op) {
  return {WaitKind::Until, 0.0, [op = std::move(op)] { return op.is_done(); }};
}
// Suspends until the condition holds (checked once per frame, from the next frame on).
inline detail::WaitAwaiter until(std::function<bool()> condition) {
  return {WaitKind::Until, 0.0, std::move(condition)};
}

}  // namespace rehabvr::host
