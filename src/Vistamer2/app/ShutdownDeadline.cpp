#include "Vistamer2/app/ShutdownDeadline.h"

#include "Vistamer2/views/AppServices.h"
#include "ZGFL/ZGFL_PartialFiles.h"
#include "ZSingleApp/ZSingleApp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

ShutdownDeadline::ShutdownDeadline(int seconds, int exitCode)
    : m_thread([this, seconds, exitCode] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
              return;
          // An output still being written is removed, not left half-made
          // beside the old one, and the single instance's lock and socket
          // do not outlive the process.
          gflRemoveOpenPartialFiles();
          ZSingleApp::removeFilesAtForcedEnd();
          std::fprintf(stderr, "%s: the program ends without the tasks that did not stop within %d seconds.\n",
                       qPrintable(AppServices::productFamily()), seconds);
          std::fflush(stderr);
          std::_Exit(exitCode);
      })
{
}

ShutdownDeadline::~ShutdownDeadline()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_all();
    m_thread.join();
}
