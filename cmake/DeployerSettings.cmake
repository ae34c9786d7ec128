# The three values a deployer sets. Their defaults point at the bundled demo:
# a demo hosted service and a demo update server on loopback, with a CA and a
# minisign key generated into the build tree here (never committed).
set(QUORVIN_DEMO_SERVICE_URL "https://localhost:8443")
set(QUORVIN_DEMO_UPDATE_URL "https://localhost:8444")

set(QUORVIN_SERVICE_URL "${QUORVIN_DEMO_SERVICE_URL}" CACHE STRING
    "Service base address: https, a host name, optional port, no trailing slash")
set(QUORVIN_UPDATE_URL "${QUORVIN_DEMO_UPDATE_URL}" CACHE STRING
    "Update server address; the manifest path is appended to it")
set(QUORVIN_UPDATER_PUBKEY "" CACHE STRING
    "Updater public key: base64 of a minisign public-key file (empty: the demo key)")

if(NOT QUORVIN_SERVICE_URL MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
  message(FATAL_ERROR "QUORVIN_SERVICE_URL must be an https origin without a path or trailing slash, got '${QUORVIN_SERVICE_URL}'")
endif()
# The updater accepts only https endpoints (plain http would let anyone on
# the way withhold updates), so an http address would fail at every start:
# refused here instead.
if(NOT QUORVIN_UPDATE_URL MATCHES "^https://[^/ ]+(/[^ ]*)?$")
  message(FATAL_ERROR "QUORVIN_UPDATE_URL must be an https URL, got '${QUORVIN_UPDATE_URL}'")
endif()
string(REGEX REPLACE "/$" "" QUORVIN_UPDATE_URL_TRIMMED "${QUORVIN_UPDATE_URL}")

# Only a build that talks to the demo service trusts the demo CA.
if(QUORVIN_SERVICE_URL STREQUAL QUORVIN_DEMO_SERVICE_URL)
  set(QUORVIN_DEMO_BUILD ON)
else()
  set(QUORVIN_DEMO_BUILD OFF)
endif()

set(QUORVIN_DEMO_DIR "${PROJECT_BINARY_DIR}/demo-secrets")
file(MAKE_DIRECTORY "${QUORVIN_DEMO_DIR}")

find_program(OPENSSL_TOOL openssl REQUIRED)
find_program(MINISIGN_TOOL minisign REQUIRED)

# Demo PKI: a CA and a server certificate for localhost and 127.0.0.1.
if(NOT EXISTS "${QUORVIN_DEMO_DIR}/server.pem")
  set(_pki "${QUORVIN_DEMO_DIR}")
  execute_process(COMMAND ${OPENSSL_TOOL} req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                    -keyout ${_pki}/ca.key -out ${_pki}/ca.pem -days 3650 -subj "/CN=Quorvin Demo CA"
                    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc)
    message(FATAL_ERROR "could not generate the demo CA")
  endif()
  file(WRITE ${_pki}/server.ext
       "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
  execute_process(COMMAND ${OPENSSL_TOOL} req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                    -keyout ${_pki}/server.key -out ${_pki}/server.csr -subj "/CN=localhost"
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc)
    message(FATAL_ERROR "could not generate the demo server key")
  endif()
  execute_process(COMMAND ${OPENSSL_TOOL} x509 -req -in ${_pki}/server.csr -CA ${_pki}/ca.pem -CAkey ${_pki}/ca.key
                    -CAcreateserial -out ${_pki}/server.pem -days 3650 -extfile ${_pki}/server.ext
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc)
    message(FATAL_ERROR "could not sign the demo server certificate")
  endif()
endif()

# Demo update-signing key, without a password so that tests can sign.
if(NOT EXISTS "${QUORVIN_DEMO_DIR}/minisign.pub")
  execute_process(COMMAND ${MINISIGN_TOOL} -G -W -p ${QUORVIN_DEMO_DIR}/minisign.pub -s ${QUORVIN_DEMO_DIR}/minisign.key
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc)
    message(FATAL_ERROR "could not generate the demo minisign key")
  endif()
endif()

# The demo key lives in this build tree alone: a client of a real service
# carrying it could never verify a real release.
if(QUORVIN_UPDATER_PUBKEY STREQUAL "" AND (NOT QUORVIN_SERVICE_URL STREQUAL QUORVIN_DEMO_SERVICE_URL OR
                                           NOT QUORVIN_UPDATE_URL_TRIMMED STREQUAL QUORVIN_DEMO_UPDATE_URL))
  message(FATAL_ERROR "QUORVIN_UPDATER_PUBKEY is required when QUORVIN_SERVICE_URL or QUORVIN_UPDATE_URL is not "
                      "the demo's: give the base64 of your minisign public key, "
                      "-DQUORVIN_UPDATER_PUBKEY=\"$(base64 -w0 minisign.pub)\"")
endif()
if(QUORVIN_UPDATER_PUBKEY STREQUAL "")
  file(READ "${QUORVIN_DEMO_DIR}/minisign.pub" _pub HEX)
  execute_process(COMMAND base64 -w0 "${QUORVIN_DEMO_DIR}/minisign.pub" OUTPUT_VARIABLE QUORVIN_UPDATER_PUBKEY_VALUE)
else()
  set(QUORVIN_UPDATER_PUBKEY_VALUE "${QUORVIN_UPDATER_PUBKEY}")
endif()
if(NOT QUORVIN_UPDATER_PUBKEY_VALUE MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "QUORVIN_UPDATER_PUBKEY must be the base64 of a minisign public-key file")
endif()

# A staging update server with a certificate from a private CA: a test
# build may trust that CA for update requests, beside the system store. A
# release build (BUILD_TESTING off) refuses it, and so does the release
# tool: shipped, it would take updates from whoever holds that CA.
set(QUORVIN_UPDATE_TEST_CA "" CACHE FILEPATH
    "Test builds only: a PEM file of a private CA that update requests trust beside the system store")
set(QUORVIN_UPDATE_TEST_CA_COPY "${QUORVIN_DEMO_DIR}/update-test-ca.pem")
if(QUORVIN_UPDATE_TEST_CA)
  if(NOT BUILD_TESTING)
    message(FATAL_ERROR "QUORVIN_UPDATE_TEST_CA is for test builds: a release build (BUILD_TESTING=OFF) trusts "
                        "the system store alone")
  endif()
  if(NOT EXISTS "${QUORVIN_UPDATE_TEST_CA}")
    message(FATAL_ERROR "QUORVIN_UPDATE_TEST_CA names no file: '${QUORVIN_UPDATE_TEST_CA}'")
  endif()
  file(READ "${QUORVIN_UPDATE_TEST_CA}" _test_ca)
  if(NOT _test_ca MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "QUORVIN_UPDATE_TEST_CA must be a PEM file of CA certificates: '${QUORVIN_UPDATE_TEST_CA}'")
  endif()
  configure_file("${QUORVIN_UPDATE_TEST_CA}" "${QUORVIN_UPDATE_TEST_CA_COPY}" COPYONLY)
  message(WARNING "This test build trusts ${QUORVIN_UPDATE_TEST_CA} for update requests; the release tool refuses it")
else()
  file(CONFIGURE OUTPUT "${QUORVIN_UPDATE_TEST_CA_COPY}" CONTENT "")
endif()

message(STATUS "Quorvin service: ${QUORVIN_SERVICE_URL} (demo build: ${QUORVIN_DEMO_BUILD})")
message(STATUS "Quorvin updates: ${QUORVIN_UPDATE_URL_TRIMMED}")
