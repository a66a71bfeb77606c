// Real-time scheduling of the calling thread (POSIX threads).
#include "platform/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>

namespace lumerand {

bool enter_real_time(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void leave_real_time() {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
}

}  // namespace lumerand
