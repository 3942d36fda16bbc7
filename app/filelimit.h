#pragma once

// Raises the soft limit of open files to the hard one, so that a burst of connections meets the
// limit the administrator set rather than a low default. Nothing happens where there is no such
// limit (Windows). Returns the soft limit now in force, 0 when unknown.
long RaiseOpenFileLimit();
