// The Windows build's modules behind the POSIX names: LoadLibraryW,
// GetProcAddress, FreeLibrary, GetModuleFileNameW (platform/win32/posix.cpp).
// File names are in the ANSI code page, as DualString's narrow form is here.
#pragma once

#define RTLD_LAZY 1
#define RTLD_NOW 2
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0
// dlsym(RTLD_DEFAULT, name): the loaded sxconvert.dll, else the program.
#define RTLD_DEFAULT ((void*)0)

typedef struct {
    const char* dli_fname;  // the module's file, with '/' between folders
    void* dli_fbase;
    const char* dli_sname;
    void* dli_saddr;
} Dl_info;

#ifdef __cplusplus
extern "C" {
#endif
void* dlopen(const char* file, int mode);
void* dlsym(void* module, const char* name);
int dlclose(void* module);
const char* dlerror(void);
// dli_fname stays valid until the thread's next call.
int dladdr(const void* address, Dl_info* info);
#ifdef __cplusplus
}
#endif
