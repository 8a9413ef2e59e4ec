/* Presses Ctrl-C for a program as a console user does: runs COMMAND on this
 * console with its standard output and error in LOG, waits until LOG holds
 * MARKER (or COMMAND ends), then sends CTRL_C_EVENT to every process of the
 * console, itself excepted. Exits with COMMAND's exit code; 125 when COMMAND
 * cannot start or the event cannot be sent.
 *   console_ctrl.exe LOG MARKER COMMAND [ARGS...]
 * Needs a console: under Wine, run it on a terminal (script(1) gives one). */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static BOOL WINAPI keepRunning(DWORD event) {
    (void)event;
    return TRUE;
}

/* Whether the file holds marker (UTF-8). */
static int holds(const wchar_t* log, const char* marker) {
    static char text[1 << 16];
    FILE* f = _wfopen(log, L"rb");
    size_t got;
    if (f == NULL) {
        return 0;
    }
    got = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[got] = '\0';
    return strstr(text, marker) != NULL;
}

static void append(wchar_t* line, size_t size, const wchar_t* argument) {
    wcsncat(line, L" \"", size - wcslen(line) - 1);
    wcsncat(line, argument, size - wcslen(line) - 1);
    wcsncat(line, L"\"", size - wcslen(line) - 1);
}

int wmain(int argc, wchar_t** argv) {
    static wchar_t line[32768];
    char marker[1024];
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOW start;
    PROCESS_INFORMATION process;
    HANDLE log;
    DWORD code = 125;
    int i;
    if (argc < 4) {
        fprintf(stderr, "usage: console_ctrl LOG MARKER COMMAND [ARGS...]\n");
        return 125;
    }
    WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, marker, sizeof marker, NULL, NULL);
    for (i = 3; i < argc; ++i) {
        append(line, sizeof line / sizeof line[0], argv[i]);
    }
    log = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (log == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "console_ctrl: cannot write the log (error %lu)\n", GetLastError());
        return 125;
    }
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = log;
    start.hStdError = log;
    /* A handler, not SetConsoleCtrlHandler(NULL, TRUE): the child would
     * inherit that one and ignore the event too. */
    SetConsoleCtrlHandler(keepRunning, TRUE);
    if (!CreateProcessW(NULL, line + 1, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) {
        fprintf(stderr, "console_ctrl: cannot start the command (error %lu)\n", GetLastError());
        return 125;
    }
    CloseHandle(log);
    while (!holds(argv[1], marker) && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        fprintf(stderr, "console_ctrl: GenerateConsoleCtrlEvent fails (error %lu)\n",
                GetLastError());
        TerminateProcess(process.hProcess, 125);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
