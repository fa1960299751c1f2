#!/usr/bin/perl
# Turns the English tagger lexicon that Debian's liblingua-en-tagger-perl ships (Storable hashes:
# word -> tag -> count, previous tag -> tag -> probability) into the plain resource our tagger
# reads: one header line, the tag names, one line of transition probabilities per previous tag,
# then one line per word with "tag-index:count" pairs. Sorted output, so builds are reproducible.
use strict;
use warnings;
use Storable qw(retrieve);

my ($source, $output) = @ARGV;
die "usage: $0 LEXICON-FOLDER OUTPUT\n" unless defined $output;

my $tags = retrieve("$source/pos_tags.hash") or die "cannot read $source/pos_tags.hash\n";
my $words = retrieve("$source/pos_words.hash") or die "cannot read $source/pos_words.hash\n";

my %seen;
$seen{$_} = 1 for keys %$tags;
for my $prev (keys %$tags) { $seen{$_} = 1 for keys %{$tags->{$prev}}; }
for my $word (keys %$words) { $seen{$_} = 1 for keys %{$words->{$word}}; }
my @names = sort keys %seen;
my %index;
@index{@names} = (0 .. $#names);

open(my $out, '>:raw', "$output.tmp") or die "cannot write $output.tmp: $!\n";
print $out "zav-tagger-lexicon 1\n";
print $out "tags ", scalar(@names), " ", join(' ', @names), "\n";
for my $prev (@names) {
    my $row = $tags->{$prev} // {};
    print $out join(' ', map { my $p = $row->{$_}; defined $p ? $p + 0 : 0 } @names), "\n";
}
my @entries = sort grep { !/[\t\n\r ]/ } keys %$words;
print $out "words ", scalar(@entries), "\n";
for my $word (@entries) {
    my $counts = $words->{$word};
    my @pairs;
    for my $tag (sort keys %$counts) {
        my $value = $counts->{$tag};
        $value = $$value if ref $value;
        push @pairs, "$index{$tag}:" . ($value + 0) if $value > 0;
    }
    print $out $word, "\t", join(' ', @pairs), "\n" if @pairs;
}
close($out) or die "cannot write $output.tmp: $!\n";
rename("$output.tmp", $output) or die "cannot rename to $output: $!\n";
