/* Benchmark only: lets a serial terminal that expects a real serial port
 * (a udev entry, modem lines) keep a pty open, so that it can be measured
 * beside Vistrel on the same kind of device. Loaded with LD_PRELOAD.
 *
 * - A udev query for a pty, which udev does not know, answers with a
 *   stand-in device that reports the pty's path as its device file.
 * - The modem-line ioctls (TIOCMGET, TIOCMSET, TIOCMBIS, TIOCMBIC), which a
 *   pty refuses, succeed on a tty and act on lines kept here per descriptor:
 *   DTR and RTS up as after opening a serial port until cleared, CTS, DSR
 *   and CD always up.
 *
 * Everything else goes to the real routines. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <glib-object.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* libgudev's objects, seen only as GObjects here. */
typedef GObject GUdevClient;
typedef GObject GUdevDevice;

static const char kPtyPrefix[] = "/dev/pts/";
static const char kPathKey[] = "pty-modem-shim-path";

static void* next_symbol(const char* name) { return dlsym(RTLD_NEXT, name); }

GUdevDevice* g_udev_client_query_by_device_file(GUdevClient* client, const gchar* file) {
  GUdevDevice* (*real)(GUdevClient*, const gchar*) =
      (GUdevDevice * (*)(GUdevClient*, const gchar*)) next_symbol(__func__);
  GUdevDevice* found = real ? real(client, file) : NULL;
  if (found || !file || strncmp(file, kPtyPrefix, sizeof kPtyPrefix - 1) != 0) return found;
  GObject* stand_in = g_object_new(G_TYPE_OBJECT, NULL);
  g_object_set_data_full(stand_in, kPathKey, g_strdup(file), g_free);
  return stand_in;
}

const gchar* g_udev_device_get_device_file(GUdevDevice* device) {
  const gchar* path = device ? g_object_get_data(device, kPathKey) : NULL;
  if (path) return path;
  const gchar* (*real)(GUdevDevice*) = (const gchar* (*)(GUdevDevice*))next_symbol(__func__);
  return real ? real(device) : NULL;
}

/* The lines cleared on up to this many descriptors; others share the last
 * slot. */
enum { kSlots = 256 };
static int cleared[kSlots];

static int modem_ioctl(int fd, unsigned long request, int* arg) {
  int* c = &cleared[fd >= 0 && fd < kSlots ? fd : kSlots - 1];
  const int kept = TIOCM_DTR | TIOCM_RTS;
  const int up = TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
  switch (request) {
    case TIOCMGET: *arg = (kept & ~*c) | up; return 0;
    case TIOCMSET: *c = kept & ~*arg; return 0;
    case TIOCMBIS: *c &= ~*arg; return 0;
    case TIOCMBIC: *c |= *arg & kept; return 0;
    default: errno = ENOTTY; return -1;
  }
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  int (*real)(int, unsigned long, ...) = (int (*)(int, unsigned long, ...))next_symbol(__func__);
  const int r = real(fd, request, arg);
  const int is_modem = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS ||
                       request == TIOCMBIC;
  if (r == 0 || !is_modem || !arg || (errno != ENOTTY && errno != EINVAL) || !isatty(fd))
    return r;
  return modem_ioctl(fd, request, arg);
}
