import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, test, vi } from 'vitest';
import { Alert, Card, Modal, ProgressBar, Skeleton, StatusBadge } from '.';

describe('ProgressBar', () => {
  test.each([
    [50, undefined, 50, '50%'],
    [150, undefined, 100, '100%'],
    [-5, undefined, 0, '0%'],
    [1, 3, 33.33, '33%'],
    [2, 3, 66.67, '67%'],
    [5, 0, 100, '100%'],
    [0, 0, 0, '0%'],
  ])('value %s of %s fills %s%%, labelled %s', (value, max, width, label) => {
    const { container } = render(<ProgressBar value={value} max={max} />);
    const fill = container.querySelector<HTMLElement>('[role=progressbar] > div')!;
    expect(parseFloat(fill.style.width)).toBeCloseTo(width, 1);
    expect(screen.getByText(label)).toBeTruthy();
  });

  test('no label when asked', () => {
    render(<ProgressBar value={10} showLabel={false} />);
    expect(screen.queryByText('10%')).toBeNull();
  });
});

describe('StatusBadge', () => {
  test.each([
    ['Completed', 'Completed', 'green'],
    ['healthy', 'healthy', 'green'],
    ['in_progress', 'in progress', 'blue'],
    ['in-progress', 'in-progress', 'blue'],
    ['PENDING', 'PENDING', 'blue'],
    ['waiting', 'waiting', 'yellow'],
    ['cancelled', 'cancelled', 'red'],
    ['Failed', 'Failed', 'red'],
    ['paused', 'paused', 'grey'],
    ['not_registered', 'not registered', 'grey'],
  ])('%s shows "%s" in %s', (status, text, tone) => {
    render(<StatusBadge status={status} />);
    const badge = screen.getByText(text);
    expect(badge.dataset.tone).toBe(tone);
  });
});

describe('Card and Alert', () => {
  test('a card draws its header only with a title or an action', () => {
    const { rerender } = render(<Card>body</Card>);
    expect(screen.queryByRole('heading')).toBeNull();
    rerender(
      <Card title="Backup Paths" subtitle="2 paths configured" action={<button>Add</button>}>
        body
      </Card>,
    );
    expect(screen.getByRole('heading', { name: 'Backup Paths' })).toBeTruthy();
    expect(screen.getByText('2 paths configured')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Add' })).toBeTruthy();
  });

  test('an alert offers its close action only when given one', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Alert type="error">Broken</Alert>);
    expect(screen.queryByRole('button')).toBeNull();
    rerender(
      <Alert type="error" title="Error Details" onClose={onClose}>
        Broken
      </Alert>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

test('Skeleton text lines stand apart with the last one shorter', () => {
  const { container } = render(<Skeleton variant="text" lines={3} width="90%" />);
  const lines = container.querySelectorAll<HTMLElement>('.animate-pulse');
  expect([...lines].map((line) => line.style.width)).toEqual(['90%', '90%', '75%']);
});

describe('Modal', () => {
  function Harness({
    onClose = () => {},
    autoFocus = false,
  }: {
    onClose?: () => void;
    autoFocus?: boolean;
  }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>Open</button>
        <Modal
          isOpen={open}
          title="Add Backup Path"
          onClose={() => {
            onClose();
            setOpen(false);
          }}
        >
          <input aria-label="Directory Path" autoFocus={autoFocus} />
          <button>Add Path</button>
        </Modal>
      </>
    );
  }

  test('draws nothing while closed', () => {
    render(<Modal isOpen={false} onClose={() => {}} title="Hidden" />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  test('is a labelled modal dialog that locks page scrolling until it closes', () => {
    render(<Harness />);
    fireEvent.click(screen.getByText('Open'));
    const dialog = screen.getByRole('dialog', { name: 'Add Backup Path' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.body.style.overflow).toBe('hidden');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.style.overflow).toBe('');
  });

  test.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['the backdrop', () => fireEvent.click(screen.getByTestId('modal-backdrop'))],
    ['the X', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
  ])('%s closes it; a click inside does not', (_name, close) => {
    const onClose = vi.fn();
    render(<Harness onClose={onClose} />);
    fireEvent.click(screen.getByText('Open'));
    fireEvent.click(screen.getByLabelText('Directory Path'));
    expect(onClose).not.toHaveBeenCalled();
    close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  test('keeps keyboard focus inside and returns it to the opener', () => {
    render(<Harness />);
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    const close = screen.getByRole('button', { name: 'Close' });
    const add = screen.getByRole('button', { name: 'Add Path' });
    expect(document.activeElement).toBe(close);
    add.focus();
    fireEvent.keyDown(add, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(add);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(document.activeElement).toBe(opener);
  });

  test('returns focus to the opener also when a field inside took focus on opening', () => {
    render(<Harness autoFocus />);
    const opener = screen.getByText('Open');
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText('Directory Path'));
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(document.activeElement).toBe(opener);
  });
});
