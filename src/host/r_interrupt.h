// r_interrupt.h -- an interrupt poll for long kernels, for entry files only
// (it needs R's API).
//
// r_interrupt_pending(context) returns true when the user has asked R to
// interrupt.  R_CheckUserInterrupt runs inside R_ToplevelExec, so that a
// pending interrupt makes R jump only to that top level and never across
// the caller's C++ frames; the kernel that polls it then unwinds normally,
// freeing what it holds, and the entry function raises the interrupt
// itself (throw Rcpp::internal::InterruptedException, which Rcpp turns into
// R's own interrupt handling).  The context is unused: the signature is that
// of the kernels' interrupt callbacks.
#ifndef VONDRA_HOST_R_INTERRUPT_H
#define VONDRA_HOST_R_INTERRUPT_H

#include <Rcpp.h>

namespace r_interrupt_detail {
inline void check_at_top(void *) { R_CheckUserInterrupt(); }
}  // namespace r_interrupt_detail

inline bool r_interrupt_pending(void *) {
  return R_ToplevelExec(r_interrupt_detail::check_at_top, nullptr) == FALSE;
}

#endif  // VONDRA_HOST_R_INTERRUPT_H
