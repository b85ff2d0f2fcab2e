// Creates the folders of a path before a file is made there.
#pragma once
#include "platform/win/types.h"

// Longest path, in characters, that CreateDirectoryChain works on.
inline constexpr int kMaxDirectoryChainLength = 259;

// Creates every folder named by the path up to each '\' or '/' that does not follow a ':' (a
// drive root is never asked for). The part after the last separator is a file name and is not
// created; a path that ends in a separator creates its last folder too. Folders that exist, and
// folders that cannot be made, are passed over: the later file creation reports the failure.
// A null path, or one longer than kMaxDirectoryChainLength characters, creates nothing.
void CreateDirectoryChain(const WCHAR* path);
