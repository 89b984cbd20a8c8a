// The unit that compiles the standard headers' precompiled header
// (cmake/QuelvaronPch.cmake); it has no code of its own.
