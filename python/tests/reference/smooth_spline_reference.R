# Reference fits of R's smooth.spline for python/tests/test_smoothing_options.py.
# Run: Rscript python/tests/reference/smooth_spline_reference.R [OUT]
# (OUT defaults to smooth_spline_reference.txt beside this script; needs
# only r-base-core). Every case fits with all.knots = TRUE (a knot at every
# distinct abscissa, the full smoothing spline) and writes its input (x, y,
# w, with NaN rows that R is given without), and R's results: the merged
# abscissae ux, the fitted values and leverages there, lambda, df, the
# criterion (cv.crit) and the range of ux, by which R scales the
# abscissae to [0, 1]. On clustered abscissae only a given lambda is
# asked for: there R's df= search does not reach a target of 10, and its
# leverages near 1 make its cv.crit far below the noise.
args <- commandArgs(trailingOnly = TRUE)
here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
out <- if (length(args) >= 1) args[1] else file.path(here, "smooth_spline_reference.txt")
con <- file(out, "w")
writeLines("# Made by smooth_spline_reference.R; do not edit.", con)

put <- function(name, v) writeLines(paste(name, paste(sprintf("%.17g", v), collapse = " ")), con)

one <- function(name, option, value, x, y, w) {
  keep <- is.finite(x) & is.finite(y)
  args <- list(x = x[keep], y = y[keep], w = w[keep], all.knots = TRUE)
  if (option == "lambda") args$lambda <- value
  if (option == "df") args$df <- value
  if (option == "cv") args$cv <- TRUE
  f <- do.call(smooth.spline, args)
  writeLines(sprintf("case %s %s %.17g", name, option, value), con)
  put("x", x); put("y", y); put("w", w)
  put("ux", f$x); put("fitted", f$y); put("lev", f$lev)
  put("lambda", f$lambda); put("df", f$df); put("crit", f$cv.crit); put("range", f$fit$range)
}

set.seed(20250103)
noisy <- function(n, power = 1) {
  x <- 3 * sort(runif(n))^power
  list(x = x, y = sin(2 * x) + 0.1 * rnorm(n), w = rep(1, n))
}

d <- noisy(60, 2)
one("uneven-lambda", "lambda", 1e-4, d$x, d$y, d$w)
one("uneven-df5", "df", 5, d$x, d$y, d$w)
one("uneven-cv", "cv", 0, d$x, d$y, d$w)
d$w <- runif(60, 0.5, 2)
one("weighted-lambda", "lambda", 1e-3, d$x, d$y, d$w)
one("weighted-df8", "df", 8, d$x, d$y, d$w)
one("weighted-cv", "cv", 0, d$x, d$y, d$w)
d <- noisy(5)
one("five-lambda", "lambda", 1e-2, d$x, d$y, d$w)
one("five-df3", "df", 3, d$x, d$y, d$w)
d <- noisy(80, 3)
one("clustered-lambda", "lambda", 1e-5, d$x, d$y, d$w)
d <- noisy(40)
s <- d$x[seq(1, 40, 4)]
x <- c(d$x, s); y <- c(d$y, sin(2 * s) + 0.1 * rnorm(10)); w <- c(d$w, runif(10, 1, 3))
one("ties-lambda", "lambda", 1e-4, x, y, w)
one("ties-df6", "df", 6, x, y, w)
d <- noisy(50)
d$y[c(4, 17)] <- NaN; d$x[30] <- NaN
one("nan-lambda", "lambda", 1e-4, d$x, d$y, d$w)
d <- noisy(2000)
one("large-df20", "df", 20, d$x, d$y, d$w)
one("large-lambda", "lambda", 1e-6, d$x, d$y, d$w)
close(con)
