// Cancellation of a long call, shared by the spline library and the
// numerical routines of the programs.
//
// A caller that wants to be able to end a long call early installs a poll
// function for its own thread (splinelib::cancel_hook does so for the
// library's users). The long loops of the routines then ask
// cancel_requested() between pieces of their work; with no poll installed
// on the thread the answer is false at the cost of one thread-local load,
// so that the programs, which install none, run exactly as before. Once the
// poll has answered true, every later question on that thread answers true
// without asking it again, so that the routines above the one that stopped
// stop too, until the poll is removed.
//
// The state is per thread: helper threads that a routine starts see no
// poll and never stop on their own; the routine that started them stops
// them.
#pragma once

namespace core {

// The state is exported by each shared library that holds a copy of it
// (the spline library, the smoothing library), so that the dynamic linker
// makes the copies one: the hook that the spline library installs then
// reaches SMOO in the other library too.
#pragma GCC visibility push(default)

// The poll of a thread: poll(context) says whether the call is to end.
struct cancellation_state {
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;
  bool cancelled = false;
};

inline thread_local cancellation_state cancellation{};

#pragma GCC visibility pop

// Whether the call running on this thread is to end.
inline bool cancel_requested() {
  cancellation_state& c = cancellation;
  if (c.poll == nullptr) return false;
  if (!c.cancelled) c.cancelled = c.poll(c.context);
  return c.cancelled;
}

// Element count of the pieces in which a long pass over the data asks
// cancel_requested() between pieces: a few hundred microseconds of work.
inline constexpr int kCancellationPiece = 1 << 16;

}  // namespace core
