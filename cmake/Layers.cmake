# The source layers, bottom to top:
#   base -> config -> shell -> bridge -> plugins, launch, update, desktop -> app
# A layer's code includes headers as "<folder>/<file>.h" relative to src/.
# quorvin_layer gives each layer's targets an include root that holds only
# their own folder and the folders below, so an upward include does not
# compile. Only the top layer (app) passes all of src/ on to what links it.

# quorvin_layer(<target> <folder> [SEES <lower folders>...])
function(quorvin_layer target folder)
  cmake_parse_arguments(LAYER "" "" "SEES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${folder} ${LAYER_SEES})
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
