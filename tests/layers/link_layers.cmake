# cmake -DTK_BUILD=<build folder> -P link_layers.cmake
# Every layer links over the layers below it alone, and a planted call into
# a higher layer does not link.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TK_BUILD} --target tk_layer_checks -j 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "A layer does not link over the layers below it:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TK_BUILD} --target tk-layer-check-tk_layer_planted -j 2
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "A call from the database layer into the command layer linked:\n${out}")
endif()
if(NOT out MATCHES "undefined reference to `tk::Args::parse")
  message(FATAL_ERROR "The planted call failed for another reason than its missing layer:\n${out}")
endif()
message(STATUS "Every layer links alone; the planted upward call does not")
