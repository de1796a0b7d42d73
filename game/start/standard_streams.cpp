#include "start/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool openClosedStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free number, which is this one, as the
        // lower ones are open by now.
        const int opened = open("/dev/null", O_RDWR);
        if (opened == -1)
            return false;
        if (opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
    return true;
}
