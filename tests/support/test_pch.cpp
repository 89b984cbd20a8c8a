// The object the suites' shared precompiled header is built for; it has no
// code of its own.
