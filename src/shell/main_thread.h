// The main thread is the one that runs the event loop. Window and web-view
// work happens there; other threads post it.
#pragma once

namespace quorvin {

// Main thread only: called once by Application::run before the loop starts.
void record_main_thread();

// Any thread. False until record_main_thread has run.
bool is_main_thread();

// Any thread. What a "Main thread." comment promises, checked in debug
// builds: once the main thread is known, a call from any other thread stops
// the program with a line naming the function that was called. Before the
// loop has started (while the application is being built) every thread
// passes, since none is the main thread yet. Compiled out when NDEBUG is
// defined, as assert is. The defaults name the caller (the builtins that
// std::source_location is made of, which every compiler we build with has).
#ifdef NDEBUG
inline void assert_main_thread(const char* = nullptr, int = 0, const char* = nullptr) {}
#else
void assert_main_thread(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                        const char* function = __builtin_FUNCTION());
#endif

}  // namespace quorvin
