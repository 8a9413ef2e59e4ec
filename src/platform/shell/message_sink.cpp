/*
 * Routes a caption and text to the installed handler, or to a message box on Windows and standard
 * error elsewhere. The handler and its context form a pair under one mutex, which showMessage
 * holds only while copying them.
 */
#include "platform/shell/message_sink.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "util/dual_string.h"
#if defined(_WIN32)
#include "platform/win32/win32_shell.h"
#endif

namespace {

std::mutex handlerLock;
SXMessageHandler installedHandler = nullptr;
void* installedContext = nullptr;

#if !defined(_WIN32)
void writeToStandardError(const char16_t* caption, const char16_t* text) {
    std::string line = toUtf8(caption == nullptr ? u"" : caption);
    line += ": ";
    line += toUtf8(text == nullptr ? u"" : text);
    line += '\n';
    size_t done = 0;
    // write may take only part of the line, so the loop goes on from done. A signal means another
    // try; any other failure drops the rest silently.
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}
#endif

}  // namespace

void setMessageHandler(SXMessageHandler handler, void* context) {
    std::lock_guard<std::mutex> hold(handlerLock);
    installedHandler = handler;
    installedContext = handler == nullptr ? nullptr : context;
}

void showMessage(const char16_t* caption, const char16_t* text) {
    SXMessageHandler handler;
    void* context;
    {
        // Copying both together keeps a handler from being called with another's context. A call
        // already under way can outlast a replacement, so the old context must stay valid until it
        // returns.
        std::lock_guard<std::mutex> hold(handlerLock);
        handler = installedHandler;
        context = installedContext;
    }
    // Called outside the lock: the handler may take as long as a dialog does.
    if (handler == nullptr) {
#if defined(_WIN32)
        win32MessageBox(caption, text);
#else
        writeToStandardError(caption, text);
#endif
        return;
    }
    // The handler gets empty strings in place of null ones.
    handler(caption == nullptr ? u"" : caption, text == nullptr ? u"" : text, context);
}
