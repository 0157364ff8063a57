/* kestlib_status.c - a C client of the laser server over libKestlib64: registers (the
 * library starts the server), waits until the server has published its status, prints the
 * server's version and whether the laser is online, and releases itself.
 *
 *   cc kestlib_status.c $(pkg-config --cflags --libs kestlib) -o kestlib_status
 */
#include <kestlib.h>
#include <poll.h>
#include <stdio.h>

int main(void) {
    uint32_t handle = 0;
    const int fd = openmessageport(&handle);
    if (fd < 0) return 1;
    if (registerapplication(handle) != 0) {
        closemessageport(fd);
        return 1;
    }
    const tstatusrec* s = getstatuspointer();
    /* Every event wakes us; about 20 s for the server to come up. */
    for (int i = 0; i < 100 && !(s && s->initstat); ++i) {
        struct pollfd p = {fd, POLLIN, 0};
        uint32_t msg, wparam, lparam;
        poll(&p, 1, 200);
        while (readmessage(fd, &msg, &wparam, &lparam) == 1) {
        }
        s = getstatuspointer();
    }
    int rc = 1;
    if (s && s->initstat) {
        printf("server %s, laser %s\n", s->kestranver.VersionStr,
               (s->kestran.FLAG1 & mask_online) ? "online" : "offline");
        rc = 0;
    }
    releasedll(handle);
    closemessageport(fd);
    return rc;
}
