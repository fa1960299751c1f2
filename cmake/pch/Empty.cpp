// The owner of a shared precompiled header needs one source file.
