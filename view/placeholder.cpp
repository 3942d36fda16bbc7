// Replaced by the view sources.
