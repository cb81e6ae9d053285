# Generates the product's settings from cache variables. The manifest key is read from its PEM
# file at configure time and compiled in.
file(READ "${VANTORELL_CHAVE_MANIFESTO}" VANTORELL_CHAVE_MANIFESTO_PEM)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VANTORELL_CHAVE_MANIFESTO}")
set(hosts_cpp "")
foreach(h IN LISTS VANTORELL_HOSTS_DE_DOWNLOAD)
    string(APPEND hosts_cpp "        \"${h}\",\n")
endforeach()
set(VANTORELL_HOSTS_CPP "${hosts_cpp}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/configuracao_produto.cpp.in
    ${CMAKE_BINARY_DIR}/gerado/configuracao_produto.cpp @ONLY)
