/* The C allocator of a whole process, counted and failed as asked: preloaded
 * (LD_PRELOAD) into a child that the C allocator sweep runs, it takes
 * malloc, calloc, realloc and the aligned forms from glibc (which sends its
 * own callers, strdup, stdio, the loader's dlopen, libstdc++'s operator new,
 * through them as well) and hands each call on to glibc's allocator unless
 * it is one it was asked to fail.
 *
 * The environment says what to do:
 *   W38_FAIL_ALLOC   the 1-based number of the call to fail (unset or 0: none)
 *   W38_FAIL_MODE    "once": only that call fails; "from": it and every
 *                    later one fail, as when memory has run out for good
 *   W38_ALLOC_COUNT  a file that holds, as the process goes, the number of
 *                    calls made (8 bytes, native order) and the number made
 *                    to fail (8 more): the counters live in that file's
 *                    mapping, so they are whole whenever the process ends,
 *                    exit handlers and a crash included.
 *
 * Nothing here allocates: the set-up reads the environment and maps the
 * file with plain system calls on the first call. The first call comes
 * before the process starts its threads, so the set-up needs no lock.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);

static int ready;
static uint64_t failAt;
static int failOnward;
static uint64_t ownCounters[2];
static uint64_t* counters = ownCounters; /* [0] calls, [1] failed */

static uint64_t number(const char* text) {
  uint64_t n = 0;
  if (!text) return 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + (uint64_t)(*text - '0');
  return n;
}

static void setUp(void) {
  const char* mode;
  const char* file;
  ready = 1;
  failAt = number(getenv("W38_FAIL_ALLOC"));
  mode = getenv("W38_FAIL_MODE");
  failOnward = mode && strcmp(mode, "from") == 0;
  file = getenv("W38_ALLOC_COUNT");
  if (file && *file) {
    int fd = open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (ftruncate(fd, sizeof ownCounters) == 0) {
        void* m = mmap(NULL, sizeof ownCounters, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m != MAP_FAILED) counters = (uint64_t*)m;
      }
      close(fd);
    }
  }
}

/* Whether this call is to fail; counts it either way. */
static int refused(void) {
  uint64_t n;
  if (!ready) setUp();
  n = __atomic_add_fetch(&counters[0], 1, __ATOMIC_RELAXED);
  if (failAt == 0 || n < failAt || (n > failAt && !failOnward)) return 0;
  __atomic_add_fetch(&counters[1], 1, __ATOMIC_RELAXED);
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return refused() ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return refused() ? NULL : __libc_calloc(count, size); }

void* realloc(void* block, size_t size) {
  /* realloc(p, 0) frees and allocates nothing: not a request that can fail. */
  if (block && size == 0) return __libc_realloc(block, 0);
  return refused() ? NULL : __libc_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(block, bytes);
}

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  return refused() ? NULL : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block;
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}

void* valloc(size_t size) { return memalign((size_t)sysconf(_SC_PAGESIZE), size); }

void* pvalloc(size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return memalign(page, (size + page - 1) & ~(page - 1));
}
