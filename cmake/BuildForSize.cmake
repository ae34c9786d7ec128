# quorvin_build_for_size(<target>): optimized builds compile <target> for
# size (-Os) rather than speed.
#
# For the layers whose code runs once or seldom in the window's process:
# reading the configuration, start-up, the plugins' command bodies, launch
# URLs, the desktop integrations, and the update and install code, which
# the window's process carries because the update check's child is the
# same executable. The kernel maps a program's code in blocks around each
# page that runs, so code spread over a large text stays mostly resident
# whether it runs or not; at -Os these layers are about a third smaller,
# and the window's process about 0.45 MiB. The per-call path (base, the URL
# parser, the bridge, the shell and its backends) stays at the build
# type's level.
function(quorvin_build_for_size target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Os>)
endfunction()
