// The main thread is the one that runs the event loop. Window and web-view
// work happens there; other threads post it.
#pragma once

namespace quorvin {

// Main thread only: called once by Application::run before the loop starts.
void record_main_thread();

// Any thread. False until record_main_thread has run.
bool is_main_thread();

}  // namespace quorvin
