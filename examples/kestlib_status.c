/* kestlib_status.c - a C client of the laser server over libKestlib64: registers (the
 * library starts the server), waits (about 20 s at most) until the server has published its
 * status and the laser is online, prints the server's version, the laser's state, pulse
 * counter and active conditions (in the words of the protocol table, kxprotocol.h), and
 * releases itself. Exit status 0 when the laser came online.
 *
 *   cc kestlib_status.c $(pkg-config --cflags --libs kestlib) -o kestlib_status
 */
#include <kestlib.h>
#include <lasdef/kxprotocol.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    uint32_t handle = 0;
    const int fd = openmessageport(&handle);
    if (fd < 0) return 1;
    if (registerapplication(handle) != 0) {
        closemessageport(fd);
        return 1;
    }
    const tstatusrec* s = getstatuspointer();
    /* Every event wakes us; the status copy is refreshed after each. */
    for (int i = 0; i < 100 && !(s && s->initstat && (s->kestran.FLAG1 & mask_online)); ++i) {
        struct pollfd p = {fd, POLLIN, 0};
        uint32_t msg, wparam, lparam;
        poll(&p, 1, 200);
        while (readmessage(fd, &msg, &wparam, &lparam) == 1) {
        }
        s = getstatuspointer();
    }
    int rc = 1;
    if (s && s->initstat) {
        const int online = (s->kestran.FLAG1 & mask_online) != 0;
        printf("server %s, laser %s, %d pulses\n", s->kestranver.VersionStr,
               online ? "online" : "offline", (int)s->kestran.Counter);
        tPointerArray pa;
        memcpy(&pa, s->PointerArray, sizeof pa);
        const TLaserStatus2 none = {0};
        const kx_condition_row* active[KX_COUNT(kx_conditions)];
        const size_t n =
            kx_active_conditions(&s->kestran, pa.paf_LaserStatus2 ? pa.paf_LaserStatus2 : &none,
                                 active, KX_COUNT(kx_conditions));
        for (size_t i = 0; i < n; ++i)
            printf("%s: %s\n", active[i]->kind == kxc_warning ? "warning" : "fault",
                   active[i]->text);
        rc = online ? 0 : 1;
    }
    releasedll(handle);
    closemessageport(fd);
    return rc;
}
