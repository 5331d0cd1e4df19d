#!/bin/sh
# Runs the app ($QUOREL_APP, with the arguments given) under gdb in batch mode, so that a death
# stops it where it happens and leaves the backtrace of every thread in $QUOREL_GDB_LOG.
# The signals WebKit and JavaScriptCore use among their own threads pass through unseen.
exec gdb -q -nx -batch \
  -iex 'set debuginfod enabled off' \
  -ex 'set pagination off' -ex 'set confirm off' -ex 'set startup-with-shell off' -ex 'set print thread-events off' \
  -ex 'handle SIGUSR1 SIGUSR2 SIGPIPE SIGPWR SIGXCPU SIGCHLD SIG32 SIG33 SIG34 SIG35 nostop noprint pass' \
  -ex run \
  -ex 'info sharedlibrary' -ex 'x/i $pc' -ex 'thread apply all bt 40' \
  --args "$QUOREL_APP" "$@" >"$QUOREL_GDB_LOG" 2>&1 </dev/null
