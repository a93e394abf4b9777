# Reads a CSV with R's read.csv and writes back what R read: a header line,
# then one line per row, tab-separated, each value as a token: NA for a
# missing value, true/false, a number with 17 significant digits, or the text.
# usage: Rscript echo_table.R TABLE.csv OUT.tsv
args <- commandArgs(trailingOnly = TRUE)
table <- read.csv(args[1], stringsAsFactors = FALSE, check.names = FALSE, encoding = "UTF-8")
token <- function(column) {
  if (is.logical(column)) {
    out <- ifelse(column, "true", "false")
  } else if (is.numeric(column)) {
    out <- ifelse(column == round(column) & abs(column) < 2^53, sprintf("%.0f", column), sprintf("%.17g", column))
  } else {
    out <- as.character(column)
  }
  out[is.na(column)] <- "NA"
  out
}
tokens <- lapply(table, token)
lines <- c(paste(names(table), collapse = "\t"), do.call(paste, c(tokens, sep = "\t")))
con <- file(args[2], open = "w", encoding = "UTF-8")
writeLines(lines, con, sep = "\n")
close(con)
