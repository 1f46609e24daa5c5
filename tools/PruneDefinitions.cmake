# Removes from the folder DIR every ".oxr" file whose name is not in KEEP (file names separated by commas),
# so that a definition whose source left the tree (a test fixture moved to the tests) leaves the program
# folder of an existing build too.
# Usage: cmake -DDIR=<folder> -DKEEP=<a.oxr,b.oxr> -P PruneDefinitions.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" keep "${KEEP}")
file(GLOB present ${DIR}/*.oxr)
foreach(file ${present})
  get_filename_component(name ${file} NAME)
  if(NOT name IN_LIST keep)
    file(REMOVE ${file})
  endif()
endforeach()
