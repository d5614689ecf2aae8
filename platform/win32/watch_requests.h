// Requests to the watch loop from another thread of the process: the
// notification-area program's window asks them of watch mode's loop, which
// runs on a thread of its own.
#pragma once

// Asks for a stop, as Ctrl-C does: the current or next wait ends with Stop,
// never a file's repair, and stop_requested() says true from now on.
void request_watch_stop();

// Asks for a pass over every folder still watched: the current or next wait
// ends with a Lost event for each, which looks at all of its recordings.
void request_watch_pass();
