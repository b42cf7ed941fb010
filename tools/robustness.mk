# robustness.mk -- the sanitizer, valgrind and fuzzing targets of vondra,
# included by the top-level Makefile (whose variables it uses).
#
#   make sanitize     the GoogleTest binary of tests/cpp built with
#                     AddressSanitizer and UndefinedBehaviorSanitizer (any
#                     report stops the run and fails it), and run; a stage
#                     of make test
#   make asan-r       the package built with AddressSanitizer and
#                     UndefinedBehaviorSanitizer (into build/asan-r, from a
#                     copy of the sources) and the testthat suite run
#                     against it, the sanitizer runtimes preloaded into R;
#                     fails on any report (ASAN_R_FILTER=regex runs only the
#                     matching test files).  Memory errors only: leaks are
#                     valgrind-r's, R itself not being built for LSan.
#                     A stage of make test: minutes, against valgrind-r's
#                     hour
#   make valgrind-r   the testthat suite run under valgrind's memcheck
#                     against the installed package; fails on any memory
#                     error and on memory lost by vondra's code, and on a
#                     test that stops with an error.  Failed expectations
#                     are listed but do not fail it: valgrind runs the x87
#                     long double at double precision, so R's own decimal
#                     parser (which accumulates in long double) reads some
#                     literals one ulp off (0.9048374180359595 becomes
#                     0x1.cf46d99d52b3bp-1), and timing tests run 50 times
#                     slower; make r-test checks the values
#                     (VALGRIND_FILTER=regex runs only the matching test
#                     files; the whole suite takes the better part of an
#                     hour under memcheck)
#   make fuzz         builds the libFuzzer targets of tests/fuzz (clang-14)
#                     and runs each for FUZZ_TIME seconds (default 45); the
#                     inputs that break an invariant are kept in
#                     build/fuzz/artifacts/<target>/
#   make fuzz-build   only builds them
#
# The fuzz targets need clang-14 and its compiler runtime
# (tools/install-fuzz-deps.sh installs them); valgrind-r needs valgrind.
# Neither is needed by make test.

SAN_BUILD := build/asan
SAN_FLAGS := -std=c++17 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all \
  -Isrc -MMD -MP
SAN_OBJS := $(patsubst %.cpp,$(SAN_BUILD)/%.o,$(CPP_SRC) $(CPP_TESTS))
SAN_BIN := $(SAN_BUILD)/vondra_tests
# detect_leaks: a test that loses memory fails as well.
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

FUZZ_CXX ?= clang++-14
FUZZ_TIME ?= 45
FUZZ_BUILD := build/fuzz
FUZZ_FLAGS := -std=c++17 -O1 -g -fno-omit-frame-pointer -ffp-contract=off \
  -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all \
  -Isrc -Itests/fuzz -MMD -MP
FUZZ_SRC := $(wildcard tests/fuzz/fuzz_*.cpp)
FUZZ_TARGETS := $(patsubst tests/fuzz/%.cpp,%,$(FUZZ_SRC))
FUZZ_KERNEL_OBJS := $(patsubst %.cpp,$(FUZZ_BUILD)/obj/%.o,$(CPP_SRC))
FUZZ_LIB := $(FUZZ_BUILD)/libkernels.a
FUZZ_BINS := $(patsubst %,$(FUZZ_BUILD)/bin/%,$(FUZZ_TARGETS))

.PHONY: sanitize asan-r valgrind-r fuzz fuzz-build fuzz-deps

# ---- sanitizers -------------------------------------------------------------

$(SAN_BUILD)/%.o: %.cpp | deps
	@mkdir -p $(dir $@)
	$(CXX_TEST) $(SAN_FLAGS) -c $< -o $@

$(SAN_BIN): $(SAN_OBJS)
	$(CXX_TEST) -fsanitize=address,undefined -o $@ $^ $(GTEST_LIBS)

-include $(SAN_OBJS:.o=.d)

sanitize: $(SAN_BIN)
	@$(SAN_ENV) $(SAN_BIN) --gtest_brief=1 > $(SAN_BUILD)/gtest.log 2>&1; status=$$?; \
	  grep -E 'ERROR: |runtime error|SUMMARY: |^\[  (PASSED|FAILED)' $(SAN_BUILD)/gtest.log; \
	  passed=$$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' $(SAN_BUILD)/gtest.log); \
	  total=$$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from.*ran.*/\1/p' $(SAN_BUILD)/gtest.log); \
	  line="C++ under ASan+UBSan: $${total:-0} tests, $${passed:-0} passed, $$(( $${total:-0} - $${passed:-0} )) failed"; \
	  echo "$$line"; \
	  if [ $$status -eq 0 ] && [ -n "$$total" ]; then $(call record,sanitize,PASS $$line); \
	  else echo "make sanitize: FAILED (log in $(SAN_BUILD)/gtest.log)"; \
	    $(call record,sanitize,FAIL $$line; see $(SAN_BUILD)/gtest.log); exit 1; fi

# ---- the R package under the sanitizers --------------------------------------

# The package is compiled from a copy, so that its objects never mix with
# those of make install in src/.  R's own compiler and its runtimes.
ASAN_R := build/asan-r
ASAN_R_FILTER ?=
ASAN_R_CXX = $(shell $(R) CMD config CXX17)
ASAN_R_PRELOAD = $(shell $(ASAN_R_CXX) -print-file-name=libasan.so) \
  $(shell $(ASAN_R_CXX) -print-file-name=libubsan.so)
ASAN_R_ENV = LD_PRELOAD="$(ASAN_R_PRELOAD)" \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

asan-r: deps
	@rm -rf $(ASAN_R); mkdir -p $(ASAN_R)/pkg $(ASAN_R)/lib
	@tar --exclude='*.o' --exclude='*.so' --exclude='*.dep' -cf - DESCRIPTION \
	  NAMESPACE LICENSE R src man configure cleanup | tar -xf - -C $(ASAN_R)/pkg
	@echo 'CXX17FLAGS = -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all' \
	  > $(ASAN_R)/Makevars
	@+if R_MAKEVARS_USER=$(CURDIR)/$(ASAN_R)/Makevars $(R) CMD INSTALL --no-test-load \
	    --no-multiarch --library=$(ASAN_R)/lib $(ASAN_R)/pkg > $(ASAN_R)/install.log 2>&1; then :; \
	  else cat $(ASAN_R)/install.log; echo "make asan-r: the sanitizer build FAILED"; \
	    $(call record,asan-r,FAIL sanitizer build; see $(ASAN_R)/install.log); exit 1; fi
	@$(ASAN_R_ENV) R_LIBS="$(CURDIR)/$(ASAN_R)/lib$(if $(R_LIBS),:$(R_LIBS))" \
	  VONDRA_TEST_FILTER="$(ASAN_R_FILTER)" $(RSCRIPT) tools/run-r-tests.R \
	  > $(ASAN_R)/r-tests.log 2>&1; status=$$?; \
	  grep -E -A20 'ERROR: AddressSanitizer|runtime error' $(ASAN_R)/r-tests.log | head -60; \
	  line="testthat under ASan+UBSan: $$(sed -n 's/^R (testthat): //p' $(ASAN_R)/r-tests.log)"; \
	  echo "$$line"; \
	  if [ $$status -eq 0 ] && grep -q '^R (testthat): ' $(ASAN_R)/r-tests.log && \
	     ! grep -qE 'ERROR: AddressSanitizer|runtime error' $(ASAN_R)/r-tests.log; then \
	    $(call record,asan-r,PASS $$line); \
	  else tail -20 $(ASAN_R)/r-tests.log; echo "make asan-r: FAILED (log in $(ASAN_R)/r-tests.log)"; \
	    $(call record,asan-r,FAIL $$line; see $(ASAN_R)/r-tests.log); exit 1; fi

# ---- valgrind ---------------------------------------------------------------

VALGRIND_LOG := build/valgrind
VALGRIND_FILTER ?=
VALGRIND_OPTS := --tool=memcheck --error-exitcode=0 --leak-check=full \
  --show-leak-kinds=definite,indirect --track-origins=no --num-callers=30 \
  --suppressions=tools/valgrind-r.supp --log-file=$(CURDIR)/$(VALGRIND_LOG)/memcheck.%p.log

valgrind-r: install
	@tools/install-fuzz-deps.sh --valgrind
	@rm -rf $(VALGRIND_LOG); mkdir -p $(VALGRIND_LOG)
	@R_LIBS="$(RLIBS)" VONDRA_TEST_FILTER="$(VALGRIND_FILTER)" $(R) -d "valgrind $(VALGRIND_OPTS)" --vanilla --no-echo \
	  -f tools/run-r-tests.R > $(VALGRIND_LOG)/r-tests.log 2>&1; \
	  summary=$$(grep '^R (testthat): ' $(VALGRIND_LOG)/r-tests.log); echo "$$summary"; \
	  errors=$$(echo "$$summary" | sed -n 's/.* \([0-9]*\) errors.*/\1/p'); \
	  grep -E '^── [0-9]+\. Failure' $(VALGRIND_LOG)/r-tests.log | sed 's/^/  under valgrind: /'; \
	  tools/valgrind-summary.sh $(VALGRIND_LOG); vstatus=$$?; \
	  if [ -n "$$summary" ] && [ "$${errors:-1}" -eq 0 ] && [ $$vstatus -eq 0 ]; then \
	    echo "make valgrind-r: clean"; \
	  else echo "make valgrind-r: FAILED (logs in $(VALGRIND_LOG))"; exit 1; fi

# ---- fuzzing ----------------------------------------------------------------

fuzz-deps:
	@tools/install-fuzz-deps.sh --fuzz

$(FUZZ_BUILD)/obj/%.o: %.cpp | fuzz-deps
	@mkdir -p $(dir $@)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer-no-link -c $< -o $@

$(FUZZ_LIB): $(FUZZ_KERNEL_OBJS)
	@rm -f $@
	ar rcs $@ $^

$(FUZZ_BUILD)/bin/%: tests/fuzz/%.cpp $(FUZZ_LIB)
	@mkdir -p $(dir $@)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -fsanitize=fuzzer $< $(FUZZ_LIB) -o $@

-include $(FUZZ_KERNEL_OBJS:.o=.d) $(FUZZ_BINS:=.d)

fuzz-build: $(FUZZ_BINS)

# One run per target: the corpus grows in build/fuzz/corpus/<target>, seeded
# from tests/fuzz/seeds/<target> (the inputs of past findings among them).
# -timeout flags a single input that runs for more than 20 s (a hang),
# -rss_limit_mb one that takes more than 2 GiB.
fuzz-run-%: $(FUZZ_BUILD)/bin/%
	@mkdir -p $(FUZZ_BUILD)/corpus/$* $(FUZZ_BUILD)/artifacts/$* $(FUZZ_BUILD)/logs $(FUZZ_BUILD)/status
	@seeds=$$( [ -d tests/fuzz/seeds/$* ] && echo tests/fuzz/seeds/$* ); \
	  if $< -max_total_time=$(FUZZ_TIME) -timeout=20 -rss_limit_mb=2048 -max_len=512 \
	       -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$*/ \
	       $(FUZZ_BUILD)/corpus/$* $$seeds > $(FUZZ_BUILD)/logs/$*.log 2>&1; then \
	    runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_BUILD)/logs/$*.log); \
	    echo "PASS $$runs inputs in $(FUZZ_TIME) s" > $(FUZZ_BUILD)/status/$*; \
	  else grep -A12 -E 'invariant failed|ERROR: |runtime error' $(FUZZ_BUILD)/logs/$*.log | head -40; \
	    echo "FAIL see $(FUZZ_BUILD)/logs/$*.log and $(FUZZ_BUILD)/artifacts/$*/" > $(FUZZ_BUILD)/status/$*; fi

fuzz: fuzz-build
	@rm -rf $(FUZZ_BUILD)/status
	@+$(MAKE) -k --no-print-directory $(patsubst %,fuzz-run-%,$(FUZZ_TARGETS)); \
	  tools/test-summary.sh $(FUZZ_BUILD)/status $(FUZZ_TARGETS) | sed 's/make test/make fuzz/'
