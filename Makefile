# Top-level build and test of vondra.
#
#   make demo     install what is missing, build the package, run tools/demo.R
#   make test     install what is missing, then every test: C++ unit tests
#                 (also under ASan+UBSan), the constant-table check, the
#                 package build, testthat, R CMD check, and testthat against
#                 the package built with ASan+UBSan
#   make deps     install missing system and R packages (tools/install-deps.sh)
#   make install  build and install the package into build/lib (tree-local)
#   make cpp-test build and run the GoogleTest binary of tests/cpp
#   make tables-check  compare the committed constant tables with their generator
#   make r-test   run tests/testthat against build/lib
#   make check    R CMD build and R CMD check --as-cran of the package (in
#                 build/check; fails on any ERROR or WARNING)
#   make vignette render vignettes/vondra.Rmd with the package of build/lib
#                 into build/doc/vondra.html
#   make bench    benchmarks of bench/ (results in bench/results/)
#   make bench-report  every benchmark in one run, side by side with stats
#                 (bench/run.R: bench/results/summary.md and .csv)
#   make accuracy errors of vondra and stats against the exact references
#                 (tools/accuracy.R: bench/results/accuracy.md, .csv, .png)
#   make attributes    regenerate the Rcpp registration and the roxygen output
#   make sanitize, valgrind-r, fuzz   the robustness runs (tools/robustness.mk)
#   make clean    remove build/ and the objects in src/
#
# The package is installed into build/lib of this tree, so that several
# working trees can build and test at once without touching each other or
# the system library.  Safe under make -j.

SHELL := /bin/bash
R ?= R
RSCRIPT ?= Rscript
PYTHON ?= /usr/bin/python3
CXX_TEST ?= g++

LIB := build/lib
RLIBS := $(CURDIR)/$(LIB)$(if $(R_LIBS),:$(R_LIBS))
CPP_BUILD := build/cpp
CPP_FLAGS := -std=c++17 -O2 -ffp-contract=off -Isrc -MMD -MP
GTEST_LIBS := -lgtest -lgtest_main -pthread

# Sources of the C++ unit tests: every test file, and every source of the
# src/ subfolders that does not touch Rcpp (kernels and the numeric core).
CPP_SRC := $(shell grep -L Rcpp src/*/*.cpp 2>/dev/null)
CPP_TESTS := $(wildcard tests/cpp/*.cpp)
CPP_OBJS := $(patsubst %.cpp,$(CPP_BUILD)/%.o,$(CPP_SRC) $(CPP_TESTS))
CPP_BIN := $(CPP_BUILD)/vondra_tests

.PHONY: all deps install cpp-test tables-check r-test check vignette test \
        demo bench bench-report accuracy attributes clean

all: install

# Every stage of make test leaves one line in build/status/<stage>:
# "PASS <detail>" or "FAIL <detail>"; tools/test-summary.sh prints them.
STATUS := build/status
record = mkdir -p $(STATUS); echo "$(2)" > $(STATUS)/$(1)

deps:
	@if tools/install-deps.sh; then $(call record,deps,PASS); \
	else $(call record,deps,FAIL dependencies missing); exit 1; fi

# R CMD INSTALL runs its own make; the + hands it this make's job slots.
install: deps
	@mkdir -p $(LIB)
	@+if $(R) CMD INSTALL --no-multiarch --library=$(LIB) . > build/install.log 2>&1; then \
	  echo "vondra installed into $(LIB)"; $(call record,install,PASS into $(LIB)); \
	else cat build/install.log; echo "make install: FAILED (log in build/install.log)"; \
	  $(call record,install,FAIL see build/install.log); exit 1; fi

$(CPP_BUILD)/%.o: %.cpp | deps
	@mkdir -p $(dir $@)
	$(CXX_TEST) $(CPP_FLAGS) -c $< -o $@

$(CPP_BIN): $(CPP_OBJS)
	$(CXX_TEST) -o $@ $^ $(GTEST_LIBS)

-include $(CPP_OBJS:.o=.d)

cpp-test: $(CPP_BIN)
	@$(CPP_BIN) --gtest_brief=1 > $(CPP_BUILD)/gtest.log 2>&1; status=$$?; \
	  cat $(CPP_BUILD)/gtest.log; \
	  passed=$$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' $(CPP_BUILD)/gtest.log); \
	  total=$$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from.*ran.*/\1/p' $(CPP_BUILD)/gtest.log); \
	  line="C++ (GoogleTest): $${total:-0} tests, $${passed:-0} passed, $$(( $${total:-0} - $${passed:-0} )) failed"; \
	  echo "$$line"; \
	  if [ $$status -eq 0 ]; then $(call record,cpp-test,PASS $$line); \
	  else $(call record,cpp-test,FAIL $$line); exit 1; fi

tables-check: deps
	@if [ ! -f tools/gen_tables.py ]; then \
	  echo "constant tables: no generator, skipped"; $(call record,tables-check,PASS no generator; skipped); \
	elif $(PYTHON) tools/gen_tables.py --check && \
	  $(PYTHON) tools/gen_pois_temme_coefficients.py --check; then \
	  $(call record,tables-check,PASS every component matches tools/gen_tables.py and gen_pois_temme_coefficients.py); \
	else $(call record,tables-check,FAIL a table generator --check reported differences); exit 1; fi

r-test: install
	@if R_LIBS="$(RLIBS)" $(RSCRIPT) tools/run-r-tests.R; then \
	  $(call record,r-test,PASS $$(cat build/r-test-summary.txt)); \
	else $(call record,r-test,FAIL $$(cat build/r-test-summary.txt 2>/dev/null || echo did not complete)); exit 1; fi

# The package as CRAN would check it, from a tarball built off this tree:
# the vignette is built, the manual is not (it needs LaTeX), and nothing is
# looked up on the network.  Every NOTE left is explained in cran-comments.md.
CHECK_DIR := build/check
CHECK_ENV := _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
  _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false R_LIBS="$(R_LIBS)"
# After install: R CMD build copies this tree, and install's configure
# writes conftest files into it (a race under make -j).
check: install
	@rm -rf $(CHECK_DIR); mkdir -p $(CHECK_DIR)
	@+cd $(CHECK_DIR) && if ! $(CHECK_ENV) $(R) CMD build --no-manual $(CURDIR) > build.log 2>&1; then \
	  cat build.log; echo "make check: R CMD build FAILED (log in $(CHECK_DIR)/build.log)"; \
	  cd $(CURDIR); $(call record,check,FAIL R CMD build; see $(CHECK_DIR)/build.log); exit 1; fi
	@+cd $(CHECK_DIR) && $(CHECK_ENV) $(R) CMD check --as-cran --no-manual vondra_*.tar.gz > check.log 2>&1; \
	  status=$$?; grep -E '^\* .*\.\.\. (NOTE|WARNING|ERROR)' check.log; \
	  line="R CMD check --as-cran: $$(sed -n 's/^Status: //p' check.log)"; echo "$$line"; cd $(CURDIR); \
	  if [ $$status -eq 0 ] && grep -q '^Status: ' $(CHECK_DIR)/check.log && \
	     ! grep -qE '^Status: .*(WARNING|ERROR)' $(CHECK_DIR)/check.log; then \
	    $(call record,check,PASS $$line); \
	  else cat $(CHECK_DIR)/check.log; $(call record,check,FAIL $$line (log in $(CHECK_DIR)/check.log)); exit 1; fi

vignette: install
	@mkdir -p build/doc build/doc/tmp
	@R_LIBS="$(RLIBS)" $(RSCRIPT) -e 'rmarkdown::render("vignettes/vondra.Rmd", output_dir = "build/doc", intermediates_dir = "build/doc/tmp", quiet = TRUE)'
	@rm -rf build/doc/tmp; echo "vignette written to build/doc/vondra.html"

# All stages, independent ones in parallel under -j; a failing stage does not
# stop the others (-k), and the summary lists every stage.
test:
	@rm -rf $(STATUS)
	@+$(MAKE) -k --no-print-directory deps cpp-test sanitize tables-check install r-test check asan-r; \
	  tools/test-summary.sh $(STATUS) deps cpp-test sanitize tables-check install r-test check asan-r

demo: install
	@R_LIBS="$(RLIBS)" $(RSCRIPT) tools/demo.R

# Every script of bench/ writes its own table into bench/results/
# (bench/common.R holds their helpers, bench/run.R runs them all at once).
BENCH_SCRIPTS := $(filter-out bench/common.R bench/run.R,$(wildcard bench/*.R))
bench: install
	@mkdir -p bench/results
	@for f in $(BENCH_SCRIPTS); do echo "== $$f"; \
	  R_LIBS="$(RLIBS)" $(RSCRIPT) $$f || exit 1; done

bench-report: install
	@R_LIBS="$(RLIBS)" $(RSCRIPT) bench/run.R

accuracy: install
	@R_LIBS="$(RLIBS)" $(RSCRIPT) tools/accuracy.R

attributes:
	$(RSCRIPT) tools/compile-attributes.R

include tools/robustness.mk

clean:
	rm -rf build
	rm -f src/*.o src/*/*.o src/*.dep src/*/*.dep src/*.so
