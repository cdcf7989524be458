/* Watches the X server for startup-notification messages (the freedesktop startup-
 * notification protocol: _NET_STARTUP_INFO_BEGIN / _NET_STARTUP_INFO client messages of
 * 20 bytes each, sent to the root window, together one NUL-ended text) and prints each
 * complete text on its own line. Prints "ready" once it listens, so a test starts the
 * program under watch only then; ends after the first "remove:" message (status 0) or
 * after the given number of seconds (status 1).
 *
 *   startup_sledovac SECONDS
 */
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 20;
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  Window root = DefaultRootWindow(display);
  Atom begin = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  Atom more = XInternAtom(display, "_NET_STARTUP_INFO", False);
  /* Senders broadcast with PropertyChangeMask: that is the mask to listen with. */
  XSelectInput(display, root, PropertyChangeMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  char text[4096];
  size_t length = 0;
  time_t end = time(NULL) + seconds;
  while (time(NULL) < end) {
    if (!XPending(display)) {
      struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 200);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    if (event.xclient.message_type == begin) {
      length = 0;
    } else if (event.xclient.message_type != more) {
      continue;
    }
    for (int i = 0; i < 20; ++i) {
      char c = event.xclient.data.b[i];
      if (c == '\0') {
        text[length] = '\0';
        printf("%s\n", text);
        fflush(stdout);
        if (strncmp(text, "remove:", 7) == 0) {
          XCloseDisplay(display);
          return 0;
        }
        length = 0;
        break;
      }
      if (length + 1 < sizeof text) text[length++] = c;
    }
  }
  XCloseDisplay(display);
  return 1;
}
