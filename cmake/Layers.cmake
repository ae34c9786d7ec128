# The source layers, bottom to top:
#   base -> config -> shell -> bridge -> plugins, launch, update, desktop -> app
# net (the HTTP client) sits on base alone, beside config; update uses it.
# A layer's code includes headers as "<folder>/<file>.h" relative to src/.
# quorvin_layer gives each layer's targets an include root that holds only
# their own folder and the folders below, so an upward include does not
# compile. Only the top layer (app) passes all of src/ on to what links it.

# quorvin_layer(<target> <folder> [SEES <lower folders>...])
function(quorvin_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SEES" ${ARGN})
  quorvin_include_root(${target} ${folder} ${folder} ${LAYER_SEES})
endfunction()

# quorvin_borrow(<target> <name> SEES <folders>...): a target outside the
# layers (the demo service) gets an include root of its own, <name>, that
# holds just the folders it borrows.
function(quorvin_borrow target name)
  cmake_parse_arguments(BORROW "" "" "SEES" ${ARGN})
  quorvin_include_root(${target} ${name} ${BORROW_SEES})
endfunction()

function(quorvin_include_root target name)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${ARGN})
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
