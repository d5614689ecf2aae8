// What makes a name a recording's: the one rule that the folder pass, a file
// named by the user, watch mode and the file layer's check of links share.
// It includes nothing, so that every folder may include it, platform/ too.
#pragma once

#include <string>

// True if `name` ends in ".mg1", ASCII letters in either case: what makes a
// name a recording's, for the folder pass and for a file named by the user.
bool is_recording_name(const std::wstring& name);
