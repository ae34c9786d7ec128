# `cmake --install --prefix P` makes P the application directory, which an
# update later replaces as a whole. So P must be a directory of its own: new,
# empty, or an earlier install of the application (it holds the marker, and
# nothing the marker does not list). Anything else, /usr/local, ~/.local or
# ~/.local/bin among them, is refused before a file is written.
install(CODE [[
  set(quorvin_app_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(quorvin_marker "${quorvin_app_dir}/.quorvin-install-root")
  if(IS_DIRECTORY "${quorvin_app_dir}")
    file(GLOB quorvin_entries LIST_DIRECTORIES true RELATIVE "${quorvin_app_dir}"
         "${quorvin_app_dir}/*" "${quorvin_app_dir}/.*")
    set(quorvin_owned .quorvin-install-root)
    if(EXISTS "${quorvin_marker}")
      file(STRINGS "${quorvin_marker}" quorvin_listed)
      foreach(quorvin_path IN LISTS quorvin_listed)
        string(REGEX REPLACE "^(\\./)+" "" quorvin_path "${quorvin_path}")
      string(REGEX REPLACE "/.*" "" quorvin_top "${quorvin_path}")
        list(APPEND quorvin_owned "${quorvin_top}")
      endforeach()
    endif()
    set(quorvin_foreign)
    foreach(quorvin_entry IN LISTS quorvin_entries)
      list(FIND quorvin_owned "${quorvin_entry}" quorvin_at)
      if(quorvin_at EQUAL -1)
        list(APPEND quorvin_foreign "${quorvin_entry}")
      endif()
    endforeach()
    if(quorvin_foreign)
      list(JOIN quorvin_foreign ", " quorvin_foreign)
      message(FATAL_ERROR
        "Quorvin installs as one application directory, and an update replaces that whole directory; "
        "`${quorvin_app_dir}` already holds other files (${quorvin_foreign}), so it may be shared with other "
        "programs. Install into a directory of its own, for example --prefix /opt/quorvin or "
        "--prefix ~/.local/opt/quorvin. Nothing was installed.")
    endif()
  endif()
]])
