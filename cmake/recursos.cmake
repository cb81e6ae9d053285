# The page files (ui/*) compressed with Brotli into a generated source of the library.
add_executable(gerar-recursos ${CMAKE_SOURCE_DIR}/tools/gerar_recursos.cpp)
target_link_libraries(gerar-recursos PRIVATE PkgConfig::BROTLI)

file(GLOB VANTORELL_ARQUIVOS_UI CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*)
list(SORT VANTORELL_ARQUIVOS_UI)
set(VANTORELL_FONTE_RECURSOS ${CMAKE_BINARY_DIR}/gerado/recursos_embutidos.cpp)
add_custom_command(
    OUTPUT ${VANTORELL_FONTE_RECURSOS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gerado
    COMMAND gerar-recursos ${VANTORELL_FONTE_RECURSOS} ${VANTORELL_ARQUIVOS_UI}
    DEPENDS gerar-recursos ${VANTORELL_ARQUIVOS_UI}
    COMMENT "Compressing the page files"
    VERBATIM)
set(VANTORELL_FONTES_GERADAS ${VANTORELL_FONTE_RECURSOS})
