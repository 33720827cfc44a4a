/*
 * Replaces every global operator new and delete so that each block carries a header, and links the
 * blocks allocated while a reclaim scope is open into one list that the last closing scope frees;
 * it also makes the per-process scratch directory. allocate picks malloc or aligned_alloc, place
 * writes the header and, under list_mutex, appends the block to scope_list when open_scopes is
 * positive, and release unlinks a listed block before freeing the address the allocator returned.
 * set_up has to run before write_file and copy_testdata, whose names are relative to the working
 * directory it switches to.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

// ---------------------------------------------------------------- reclaimable operator new
//
// Every block carries a 32-byte header just before the pointer handed out: the list links while a
// reclaim scope is open, and the address malloc returned. 32 bytes keep malloc's 16-byte
// alignment; over-aligned blocks put the header in the alignment padding.

namespace {

struct block_header {
  block_header* prev;
  block_header* next;
  void* base;       // what malloc or aligned_alloc returned
  size_t in_scope;  // 1 while linked into the scope's list
};
static_assert(sizeof(block_header) == 32);

std::mutex list_mutex;
// Sentinel of a circular doubly linked list: empty when both links point back at it, and new
// blocks go in before it, at the tail.
block_header scope_list{&scope_list, &scope_list, nullptr, 0};
// A count, not a flag: nested scopes share the one list, and it is emptied only when the count
// drops back to zero.
int open_scopes = 0;

void* place(void* base, size_t offset) {
  if (!base) return nullptr;
  auto* user = static_cast<unsigned char*>(base) + offset;
  // The header sits just below the user pointer; with offset 32 it fills the first 32 bytes of the
  // malloc block exactly.
  auto* h = reinterpret_cast<block_header*>(user) - 1;
  h->base = base;
  h->in_scope = 0;
  std::lock_guard<std::mutex> lock(list_mutex);
  if (open_scopes > 0) {
    h->in_scope = 1;
    h->prev = scope_list.prev;
    h->next = &scope_list;
    scope_list.prev->next = h;
    scope_list.prev = h;
  }
  return user;
}

void* allocate(size_t n, size_t align) {
  // Plain new passes align 0 and takes this branch; 32 extra bytes keep the user pointer on
  // malloc's own alignment.
  if (align <= alignof(std::max_align_t)) return place(std::malloc(n + 32), 32);
  const size_t padding = align < 32 ? 32 : align;
  // aligned_alloc needs a size that is a multiple of align: for n = 100 and align = 64, padding is
  // 64 and total is (100 + 64 + 63) / 64 * 64 = 192.
  const size_t total = (n + padding + align - 1) / align * align;
  return place(std::aligned_alloc(align, total), padding);
}

void release(void* p) {
  if (!p) return;
  auto* h = static_cast<block_header*>(p) - 1;
  {
    std::lock_guard<std::mutex> lock(list_mutex);
    // Blocks made outside any scope were never linked, so only listed ones are unlinked; either
    // way base, not p, goes to free.
    if (h->in_scope) {
      h->prev->next = h->next;
      h->next->prev = h->prev;
    }
  }
  std::free(h->base);
}

void* allocate_or_throw(size_t n, size_t align) {
  void* p = allocate(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// The throwing forms turn a null result into std::bad_alloc; the nothrow forms hand the null back.
void* operator new(size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](size_t n) { return allocate_or_throw(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return allocate_or_throw(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocate_or_throw(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, size_t(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// The program keeps what it loads until it ends, and so do the targets' first loads: leaks are no
// findings.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace fuzz {

reclaim_scope::reclaim_scope() {
  std::lock_guard<std::mutex> lock(list_mutex);
  ++open_scopes;
}

reclaim_scope::~reclaim_scope() {
  std::lock_guard<std::mutex> lock(list_mutex);
  // An inner scope closing returns here, leaving its blocks to the outermost one.
  if (--open_scopes > 0) return;
  // Frees head by head with free rather than release, rewriting only the sentinel's next link as
  // it goes.
  while (scope_list.next != &scope_list) {
    block_header* h = scope_list.next;
    scope_list.next = h->next;
    std::free(h->base);
  }
  // The loop never touched the tail link, so it is reset here to make the list empty again.
  scope_list.prev = &scope_list;
}

// ---------------------------------------------------------------- scratch directory

namespace {

std::string scratch;

void remove_scratch() {
  std::error_code ignored;
  if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void set_up() {
  // Later calls return at once, so each input can call it first.
  if (!scratch.empty()) return;
  // /dev/shm is preferred because its files live in memory, and each input writes one.
  const char* root = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(root) + "/zf_fuzz_XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("fuzz: mkdtemp");
    std::exit(1);
  }
  scratch = pattern;
  std::atexit(remove_scratch);
  if (chdir(scratch.c_str()) != 0) {
    std::perror("fuzz: chdir");
    std::exit(1);
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // From here on a fatal error throws fatal_exception, which survives catches.
  set_fatal_handler(throwing_fatal_handler);
}

void write_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  // A failed write aborts, which survives does not catch, so a broken scratch directory ends the
  // run instead of passing as a refused input.
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(name);
    std::abort();
  }
}

void write_file(const char* name, const std::string& text) {
  write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void copy_testdata(const char* testdata_path, const char* name) {
  std::filesystem::copy_file(std::string(ZF_TESTDATA_DIR) + "/" + testdata_path, name,
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace fuzz
