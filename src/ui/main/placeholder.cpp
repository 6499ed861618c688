// Replaced by the window sources as they are written.
