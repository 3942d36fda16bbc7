#pragma once

namespace ul {

// Whether the process is so close to its open-file limit that accepting one more connection
// would leave nothing for the files, logs and sockets it must still open. Where the platform has
// no such limit (Windows), never.
bool DescriptorsRunningOut();

}  // namespace ul
