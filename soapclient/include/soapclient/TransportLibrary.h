#pragma once
// The transport opens libcurl, and through it the TLS stack, at its first
// call. A program that knows a call will come can have that done earlier, at
// a moment of its choosing, so that the call does not wait for it.

namespace vindral {

// Loads and initialises the transport's library now, if no call has yet.
// Throws nothing: a library that cannot be loaded fails the first call, as
// it would have anyway.
void loadTransportLibrary();

}  // namespace vindral
