// Compiles nothing of its own: the target of this file builds a precompiled header.
