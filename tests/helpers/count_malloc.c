/* Preloaded into the program by a test: counts the calls of malloc, calloc
 * and realloc from the moment the file that CM_FILE names is opened, or
 * where CM_TEMPORARY is set the file that mkostemp makes, until it is
 * closed, and writes the count to the file that CM_OUT names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int watched = -1;
static long counted = 0;

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);

/* dlsym itself may call calloc before the real one is known: a few bytes of
 * its own serve that. */
static char early[4096];
static size_t early_used = 0;

static void* early_bytes(size_t size) {
  size = (size + 15) & ~(size_t)15;
  if (early_used + size > sizeof early) return NULL;
  void* bytes = early + early_used;
  early_used += size;
  return bytes;
}

void* malloc(size_t size) {
  if (!real_malloc) real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  if (watched >= 0) ++counted;
  return real_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (!real_calloc) {
    static int looking = 0;
    if (looking) return early_bytes(count * size);
    looking = 1;
    real_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    looking = 0;
  }
  if (watched >= 0) ++counted;
  return real_calloc(count, size);
}

void* realloc(void* memory, size_t size) {
  if (!real_realloc) real_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  if (watched >= 0) ++counted;
  return real_realloc(memory, size);
}

void free(void* memory) {
  static void (*real_free)(void*);
  if ((char*)memory >= early && (char*)memory < early + sizeof early) return;
  if (!real_free) real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  real_free(memory);
}

static int (*real_open)(const char*, int, ...);

int open(const char* path, int flags, ...) {
  if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  va_list rest;
  va_start(rest, flags);
  const int mode = va_arg(rest, int);
  va_end(rest);
  const int fd = real_open(path, flags, mode);
  const char* file = getenv("CM_FILE");
  if (fd >= 0 && file && strcmp(path, file) == 0) {
    watched = fd;
    counted = 0;
  }
  return fd;
}

int mkostemp(char* pattern, int flags) {
  static int (*real_mkostemp)(char*, int);
  if (!real_mkostemp) real_mkostemp = (int (*)(char*, int))dlsym(RTLD_NEXT, "mkostemp");
  const int fd = real_mkostemp(pattern, flags);
  if (fd >= 0 && getenv("CM_TEMPORARY")) {
    watched = fd;
    counted = 0;
  }
  return fd;
}

int close(int fd) {
  static int (*real_close)(int);
  if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd == watched && fd >= 0) {
    watched = -1;
    const char* out = getenv("CM_OUT");
    char count[32];
    const int length = snprintf(count, sizeof count, "%ld\n", counted);
    const int to = out && real_open ? real_open(out, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    if (to >= 0) {
      if (write(to, count, (size_t)length) != length) counted = -1;
      real_close(to);
    }
  }
  return real_close(fd);
}
